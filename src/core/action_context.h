#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/definition.h"
#include "core/formatting.h"
#include "core/translator.h"

namespace lodgera {

class RecordDatabase;

// What a record action sees: the record its page shows, the database to change, and the
// screen's values form. Screens and tests implement it; a test pre-answers askValues.
class ActionContext {
 public:
  virtual ~ActionContext() = default;
  virtual const Record& record() const = 0;
  virtual RecordDatabase& database() = 0;
  virtual MoneyFormat moneyFormat() const = 0;
  // Opens the values form with `fields` and a copy of `initial`; the values the user saved,
  // or nothing when they left without saving. Nothing is stored by the form itself.
  virtual std::optional<Json> askValues(const std::string& title, const std::vector<FieldDef>& fields,
                                        const Json& initial, const std::string& buttonLabel) = 0;
  // A question with Cancel and a filled `confirmLabel` button; true when confirmed. The texts
  // are English and shown translated, `text` with its {placeholders} filled from `values`.
  virtual bool confirm(const std::string& title, const std::string& text, const Placeholders& values,
                       const std::string& confirmLabel) = 0;
};

}  // namespace lodgera

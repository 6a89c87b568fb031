#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/definition.h"

namespace lodgera {

class RecordDatabase;

struct MoneyFormat {
  std::string currency = "Rs";
  int decimals = 0;  // 0 or 2
};

// The screens' format: the settings' currency (Rs when absent), 2 decimals only when the
// setting "decimals" is the number 2.
MoneyFormat screenMoneyFormat(const Json& settings);
// Printed documents always use whole amounts.
MoneyFormat documentMoneyFormat(const Json& settings);

// Fixed notation with `decimals` digits, rounding half away from zero on the exact binary
// value, "," grouping, "-" when the unrounded value is below zero.
std::string formatNumber(double value, int decimals);
std::string formatNumber(const MoneyFormat& format, double value);
// currency, a space, the grouped amount ("Rs -250").
std::string formatMoney(const MoneyFormat& format, double value);
// 0 decimals when whole, else 2.
std::string formatPlainNumber(double value);
// "05 Mar 2024"; empty for nothing.
std::string formatDate(const std::optional<Date>& day);
const char* monthAbbreviation(unsigned month);
// The month of a "2026-12" text; nothing for any other text (a month outside 1-12 too).
std::optional<std::chrono::year_month> monthOfText(std::string_view text);
// "Dec 2026".
std::string formatMonth(std::chrono::year_month month);

// Reads a number typed by the user or found in an imported cell; NaN when it is not one.
double parseNumberText(std::string_view text);

// What a stored field shows as (choices and toggles translated).
std::string displayValue(const AppDefinition& definition, const RecordDatabase& database,
                         const MoneyFormat& format, const Record& record, const std::string& key);
// A derived value or report cell as text (text values translated).
std::string computedValueText(const CellValue& value, bool money, const MoneyFormat& format);
// The display value of the title key; "(untitled)" (translated) when empty; "" for nothing.
std::string recordTitle(const AppDefinition& definition, const RecordDatabase& database,
                        const MoneyFormat& format, const Record* record);
// showInList fields and computed columns joined with " · ".
std::string listSubtitle(const AppDefinition& definition, const RecordDatabase& database,
                         const MoneyFormat& format, const Record& record);

// The same texts for many records of one collection: the collection, its fields and the
// translated labels are looked up once instead of once per row, which is what a list of
// tens of thousands of bookings needs. Holds references: use it while the definition,
// database and language stay as they are.
class RowFormatter {
 public:
  RowFormatter(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
               const CollectionDef& collection);
  // Its linked-title helpers point back at it.
  RowFormatter(const RowFormatter&) = delete;
  RowFormatter& operator=(const RowFormatter&) = delete;
  // As recordTitle and listSubtitle.
  std::string title(const Record& record) const;
  std::string subtitle(const Record& record) const;
  // As displayValue for one of the collection's fields.
  std::string fieldText(const Record& record, const FieldDef& field) const;

 private:
  struct ShownColumn {
    const ComputedColumn* column;
    std::string prefix;  // translated label and ": "
  };
  const AppDefinition& definition_;
  const RecordDatabase& database_;
  const MoneyFormat& format_;
  const CollectionDef& collection_;
  std::string titleKey_;
  const FieldDef* titleField_ = nullptr;
  std::vector<const FieldDef*> shownFields_;
  std::vector<ShownColumn> shownColumns_;
  struct LinkedTitles;
  struct RefTarget {
    const FieldDef* field;
    std::function<std::string(const Record&)> title;
    // Set when the linked collection's titles are its stored texts as they stand; fetched on
    // first use, so a formatter that never shows this field builds nothing.
    std::string cacheName;
    std::string titleKey;
    mutable std::shared_ptr<const LinkedTitles> titles;
  };
  std::string linkedTitle(const RefTarget& ref, const Record& record) const;
  std::vector<RefTarget> refTargets_;
};

}  // namespace lodgera

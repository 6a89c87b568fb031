#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/translator.h"

namespace lodgera {

// Titles and buttons that name a kind of record ("New {what}" with a collection's label).
// Lower-casing a translated noun into a template is wrong wherever nouns keep their capital
// or change with gender and case ("Neu: buchung"), so a language may give each title as a
// whole text under its English form ("New booking" -> "Neue Buchung"); the template with the
// lower-cased label is only the fallback for a language that has no whole text.

// `both`: a count decides, the singular label for one record and the plural for any other
// number ("Imported 1 guest.", "Imported 5 guests."), so each language needs both whole texts.
enum class LabelForm { singular, plural, both };

struct RecordNameTemplate {
  const char* text;  // English, with {what} for the label
  LabelForm form;    // which of a collection's labels fills {what}
};

// Every template the screens fill with a collection's label. The l10n tool lists each one's
// whole text for every collection, so a template used elsewhere belongs here too.
const std::vector<RecordNameTemplate>& recordNameTemplates();

// The English whole text: `templ` with {what} replaced by `label` in lower case
// ("New {what}", "Booking" -> "New booking"). Other placeholders stay as they are.
std::string recordNameKey(std::string_view templ, const std::string& label);

// `templ` for the English `label` in the current language: the language's whole text when it
// has one, else the translated template with the translated label lower-cased. `placeholders`
// fill the template's other names ({count}) in either. English gives exactly the fallback.
std::string recordNameText(std::string_view templ, const std::string& label, const Placeholders& placeholders = {});

}  // namespace lodgera

/*
 * Fills record-naming templates with a collection's label: it keeps the fixed template list,
 * builds the English whole text by putting the lower-cased label in place of each {what}, and
 * prefers the current language's whole text over the translated template.
 */
#include "core/record_name_text.h"

#include "text/text_case.h"

namespace lodgera {

const std::vector<RecordNameTemplate>& recordNameTemplates() {
  // A function-local static is built once, on the first call, so the returned reference stays
  // valid for the rest of the program.
  static const std::vector<RecordNameTemplate> table = {
      {"New {what}", LabelForm::singular},     {"Edit {what}", LabelForm::singular},
      {"Add {what}", LabelForm::singular},     {"Delete this {what}?", LabelForm::singular},
      {"Search {what}", LabelForm::plural},    {"No {what} yet", LabelForm::plural},
      {"Add {what} first.", LabelForm::plural}, {"{count} {what}", LabelForm::plural},
      {"Imported {n} {what}.", LabelForm::both},
      {"This record is used by 1 other record ({what} {name}). Delete or change it first.", LabelForm::singular},
      {"This record is used by {n} other records ({what} {name}). Delete or change those first.",
       LabelForm::singular},
  };
  return table;
}

std::string recordNameKey(std::string_view templ, const std::string& label) {
  std::string key(templ);
  const std::string lowered = lowerText(label);
  const std::string what = "{what}";
  // The search resumes after the inserted label, so a label that itself reads "{what}" is not
  // replaced again and the loop ends.
  for (std::size_t pos = key.find(what); pos != std::string::npos; pos = key.find(what, pos + lowered.size()))
    key.replace(pos, what.size(), lowered);
  return key;
}

std::string recordNameText(std::string_view templ, const std::string& label, const Placeholders& placeholders) {
  const std::string key = recordNameKey(templ, label);
  // The whole text is used only when the current translations list this exact key.
  if (currentTranslations()->count(key)) return tr(key, placeholders);
  // The label goes in first, so a placeholder value that happens to read "{what}" (a record's
  // name typed by a person) stays as typed.
  Placeholders filled{{"what", lowerText(tr(label))}};
  filled.insert(filled.end(), placeholders.begin(), placeholders.end());
  return tr(templ, filled);
}

}  // namespace lodgera

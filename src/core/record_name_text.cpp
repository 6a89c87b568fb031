#include "core/record_name_text.h"

#include "text/text_case.h"

namespace lodgera {

const std::vector<RecordNameTemplate>& recordNameTemplates() {
  static const std::vector<RecordNameTemplate> table = {
      {"New {what}", LabelForm::singular},     {"Edit {what}", LabelForm::singular},
      {"Add {what}", LabelForm::singular},     {"Delete this {what}?", LabelForm::singular},
      {"Search {what}", LabelForm::plural},    {"No {what} yet", LabelForm::plural},
      {"Add {what} first.", LabelForm::plural}, {"{count} {what}", LabelForm::plural},
  };
  return table;
}

std::string recordNameKey(std::string_view templ, const std::string& label) {
  std::string key(templ);
  const std::string lowered = lowerText(label);
  const std::string what = "{what}";
  for (std::size_t pos = key.find(what); pos != std::string::npos; pos = key.find(what, pos + lowered.size()))
    key.replace(pos, what.size(), lowered);
  return key;
}

std::string recordNameText(std::string_view templ, const std::string& label, const Placeholders& placeholders) {
  const std::string key = recordNameKey(templ, label);
  if (currentTranslations()->count(key)) return tr(key, placeholders);
  Placeholders filled = placeholders;
  filled.emplace_back("what", lowerText(tr(label)));
  return tr(templ, filled);
}

}  // namespace lodgera

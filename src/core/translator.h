#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"

namespace lodgera {

// Placeholder values by name, replaced in this order.
using Placeholders = std::vector<std::pair<std::string, Json>>;
using TranslationMap = std::unordered_map<std::string, std::string>;

// The English source text in the current language, with "{name}" placeholders filled in.
std::string tr(std::string_view text, const Placeholders& placeholders = {});

// Replaces the whole map at once, so a rebuild never sees half a language.
void installTranslations(std::shared_ptr<const TranslationMap> map);
std::shared_ptr<const TranslationMap> currentTranslations();

struct Language {
  const char* code;
  const char* nativeName;
  bool rightToLeft;
};
// The 17 interface languages in menu order, English first.
const std::vector<Language>& languages();
const Language* findLanguage(std::string_view code);

// Reads a translation file: the entries whose value is a non-empty text. Nothing when the
// file cannot be read or is not a JSON object.
std::optional<TranslationMap> readTranslationFile(const std::filesystem::path& file);
TranslationMap translationMapFromJson(const Json& object);

}  // namespace lodgera

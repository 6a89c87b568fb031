#pragma once
#include <cstdint>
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

// A count in a sentence ("{n} nights"). `other` is the English text for any count but one
// and the key of its translation; `one` is the English text for exactly one. A translation
// holds the language's forms separated by "|", in the order of pluralCategories (the last
// form stands in for any form it lacks). {n} is filled with n, then the placeholders.
std::string trPlural(std::string_view other, std::string_view one, std::int64_t n,
                     const Placeholders& placeholders = {});

// The same choice for English alone, whatever language is installed: printed documents and
// messages to guests stay in English.
std::string englishPlural(std::string_view other, std::string_view one, std::int64_t n);

// The plural categories a language tells apart in whole numbers, in the order its forms are
// written ("one|other" in English, "one|few|many" in Russian); {"other"} for an unknown code.
std::vector<std::string_view> pluralCategories(std::string_view languageCode);
// The position of n's form among pluralCategories(languageCode).
std::size_t pluralIndex(std::string_view languageCode, std::int64_t n);

// Replaces the whole map at once, so a rebuild never sees half a language. `languageCode`
// picks the plural rules of the map's language.
void installTranslations(std::shared_ptr<const TranslationMap> map, std::string_view languageCode = "en");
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

/*
 * Keeps the installed translation map and its language code behind one mutex and hands the map out
 * as a shared pointer, so a reader keeps a whole map even while installTranslations swaps in
 * another. tr looks the English text up as a key. When that misses and no placeholders are given,
 * it retries with the text's first number replaced by "{n}". trPlural picks one "|"-separated form
 * by the language's plural rule and falls back to englishPlural when no translation exists. The
 * language table and the JSON readers supply codes and maps for installTranslations.
 */
#include "core/translator.h"

#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace lodgera {

namespace {

// Guards both the map slot and the language slot; readers copy both under it and then work without
// holding it.
std::mutex& mapMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const TranslationMap>& mapSlot() {
  // Starts as an empty map, so lookups before any install can dereference it and every text comes
  // out as its English key.
  static std::shared_ptr<const TranslationMap> map = std::make_shared<TranslationMap>();
  return map;
}

std::string& languageSlot() {
  static std::string code = "en";
  return code;
}

enum class PluralRule { none, oneOnly, zeroOrOne, russian, arabic };

// Whole-number plural rules of the interface languages.
PluralRule pluralRule(std::string_view code) {
  if (code == "ja" || code == "ko" || code == "zh" || code == "vi" || code == "id") return PluralRule::none;
  if (code == "fr" || code == "pt" || code == "hi" || code == "bn") return PluralRule::zeroOrOne;
  if (code == "ru") return PluralRule::russian;
  if (code == "ar") return PluralRule::arabic;
  // Any other code in the language table uses one-versus-other; a code not in the table gets none,
  // whose only form is index 0.
  if (findLanguage(code)) return PluralRule::oneOnly;  // en de es sw tr ur
  return PluralRule::none;
}

// Example: forms "{n} night|{n} nights" at index 1 give "{n} nights". For "a|b" at index 4, the
// loop runs out of bars after one step and returns "b". A text with no bar is returned whole.
std::string_view pluralForm(std::string_view forms, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    std::size_t bar = forms.find('|', start);
    if (bar == std::string_view::npos) break;  // fewer forms than categories: the last one serves
    start = bar + 1;
  }
  std::size_t end = forms.find('|', start);
  return forms.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::size_t pos = 0;
  // Advances past the inserted text, so a replacement that contains `from` is not replaced again.
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The first run of a digit followed by digits, commas and points.
std::optional<std::pair<std::size_t, std::size_t>> firstNumber(std::string_view text) {
  // Example: "Room 12,5." gives (5, 5), taking "12,5." with its trailing point.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    std::size_t j = i + 1;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ',' || text[j] == '.')) ++j;
    return std::make_pair(i, j - i);
  }
  return std::nullopt;
}

}  // namespace

void installTranslations(std::shared_ptr<const TranslationMap> map, std::string_view languageCode) {
  // Both slots change under one lock, so trPlural never pairs a new map with the old code. A null
  // map becomes an empty one, so lookups need no null check.
  std::lock_guard lock(mapMutex());
  // No map means English, whatever code comes with it.
  languageSlot() = map ? std::string(languageCode) : std::string("en");
  mapSlot() = map ? std::move(map) : std::make_shared<TranslationMap>();
}

// The order of each list matches what pluralIndex returns for that rule; translated forms are
// written in this order.
std::vector<std::string_view> pluralCategories(std::string_view languageCode) {
  switch (pluralRule(languageCode)) {
    case PluralRule::none: return {"other"};
    case PluralRule::oneOnly:
    case PluralRule::zeroOrOne: return {"one", "other"};
    case PluralRule::russian: return {"one", "few", "many"};
    case PluralRule::arabic: return {"zero", "one", "two", "few", "many", "other"};
  }
  return {"other"};
}

std::size_t pluralIndex(std::string_view languageCode, std::int64_t n) {
  // Negative counts take the form of their size; the remainders below need n >= 0.
  const std::uint64_t a = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::uint64_t mod10 = a % 10, mod100 = a % 100;
  switch (pluralRule(languageCode)) {
    case PluralRule::none: return 0;
    case PluralRule::oneOnly: return a == 1 ? 0 : 1;
    case PluralRule::zeroOrOne: return a <= 1 ? 0 : 1;
    // Example: 21 has mod10 1 and mod100 21, so it is "one"; 23 is "few"; 12 and 25 are "many".
    case PluralRule::russian:
      if (mod10 == 1 && mod100 != 11) return 0;
      if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return 1;
      return 2;
    // Example: 103 has mod100 3, so it is "few"; 111 is "many"; 100 has mod100 0 and is "other".
    case PluralRule::arabic:
      if (a == 0) return 0;
      if (a == 1) return 1;
      if (a == 2) return 2;
      if (mod100 >= 3 && mod100 <= 10) return 3;
      if (mod100 >= 11) return 4;
      return 5;
  }
  return 0;
}

std::string englishPlural(std::string_view other, std::string_view one, std::int64_t n) {
  // Only exactly 1 takes `one`; 0 and -1 take `other`.
  std::string out(n == 1 ? one : other);
  replaceAll(out, "{n}", std::to_string(n));
  return out;
}

std::string trPlural(std::string_view other, std::string_view one, std::int64_t n, const Placeholders& placeholders) {
  std::shared_ptr<const TranslationMap> map;
  std::string code;
  {
    // Copies the pointer and the code together, so the lookup below runs unlocked yet sees one
    // consistent language.
    std::lock_guard lock(mapMutex());
    map = mapSlot();
    code = languageSlot();
  }
  auto found = map->find(std::string(other));
  std::string result = found != map->end() ? std::string(pluralForm(found->second, pluralIndex(code, n)))
                                           : englishPlural(other, one, n);
  // This fills the translated form. The English fallback was already filled, so this finds nothing
  // there. Placeholders come after, so a placeholder value holding "{n}" stays literal.
  replaceAll(result, "{n}", std::to_string(n));
  for (const auto& [name, value] : placeholders) replaceAll(result, "{" + name + "}", valueText(value));
  return result;
}

std::shared_ptr<const TranslationMap> currentTranslations() {
  std::lock_guard lock(mapMutex());
  return mapSlot();
}

std::string tr(std::string_view text, const Placeholders& placeholders) {
  auto map = currentTranslations();
  std::string result;
  auto found = map->find(std::string(text));
  if (found != map->end()) {
    result = found->second;
  } else {
    // Example: "3 rooms free" misses and is retried as "{n} rooms free". On a hit, "{n}" is filled
    // with "3" exactly as written.
    if (placeholders.empty() && !map->empty()) {
      if (auto number = firstNumber(text)) {
        std::string templ(text);
        std::string matched = templ.substr(number->first, number->second);
        templ.replace(number->first, number->second, "{n}");
        auto hit = map->find(templ);
        if (hit != map->end()) {
          std::string out = hit->second;
          replaceAll(out, "{n}", matched);
          return out;
        }
      }
    }
    // An untranslated text stays in English, and its placeholders are still filled below.
    result = std::string(text);
  }
  for (const auto& [name, value] : placeholders) replaceAll(result, "{" + name + "}", valueText(value));
  return result;
}

// Menu order; rightToLeft is set for Arabic and Urdu only.
const std::vector<Language>& languages() {
  static const std::vector<Language> table = {
      {"en", "English", false},          {"ar", "العربية", true},       {"bn", "বাংলা", false},
      {"de", "Deutsch", false},          {"es", "Español", false},      {"fr", "Français", false},
      {"hi", "हिन्दी", false},             {"id", "Bahasa Indonesia", false}, {"ja", "日本語", false},
      {"ko", "한국어", false},            {"pt", "Português", false},    {"ru", "Русский", false},
      {"sw", "Kiswahili", false},        {"tr", "Türkçe", false},       {"ur", "اردو", true},
      {"vi", "Tiếng Việt", false},       {"zh", "中文", false},
  };
  return table;
}

const Language* findLanguage(std::string_view code) {
  // Returns a pointer into the static table, valid for the rest of the program.
  for (const auto& l : languages())
    if (code == l.code) return &l;
  return nullptr;
}

TranslationMap translationMapFromJson(const Json& object) {
  TranslationMap map;
  if (!object.is_object()) return map;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it->is_string() && !it->get_ref<const std::string&>().empty()) map.emplace(it.key(), it->get<std::string>());
  return map;
}

std::optional<TranslationMap> readTranslationFile(const std::filesystem::path& file) {
  // Binary mode reads the bytes unchanged; the whole file is loaded before parsing.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = parseJson(buffer.str());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return translationMapFromJson(*parsed);
}

}  // namespace lodgera

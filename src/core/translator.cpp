#include "core/translator.h"

#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace lodgera {

namespace {

std::mutex& mapMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const TranslationMap>& mapSlot() {
  static std::shared_ptr<const TranslationMap> map = std::make_shared<TranslationMap>();
  return map;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The first run of a digit followed by digits, commas and points.
std::optional<std::pair<std::size_t, std::size_t>> firstNumber(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    std::size_t j = i + 1;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ',' || text[j] == '.')) ++j;
    return std::make_pair(i, j - i);
  }
  return std::nullopt;
}

}  // namespace

void installTranslations(std::shared_ptr<const TranslationMap> map) {
  std::lock_guard lock(mapMutex());
  mapSlot() = map ? std::move(map) : std::make_shared<TranslationMap>();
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
    result = std::string(text);
  }
  for (const auto& [name, value] : placeholders) replaceAll(result, "{" + name + "}", valueText(value));
  return result;
}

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
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = parseJson(buffer.str());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return translationMapFromJson(*parsed);
}

}  // namespace lodgera

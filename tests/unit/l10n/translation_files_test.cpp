// The translation files under assets/l10n and the list of texts they translate (keys.json,
// written by scripts/l10n-keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/translator.h"
#include "hotel/hotel_definition.h"
#include "tools/l10n/definition_texts.h"

using namespace lodgera;

namespace {

// LODGERA_SOURCE_DIR is the source tree's root as given to the compiler, so the test reads the
// checked-in files wherever it runs.
const std::filesystem::path l10nFolder = std::filesystem::path(LODGERA_SOURCE_DIR) / "assets" / "l10n";

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Placeholders are collected as a set, so order and repeats do not matter: "{n} of {n}" and "{n}"
// give the same set.
std::set<std::string> placeholdersOf(const std::string& text) {
  // A name must start with a letter or underscore, so "{1}" or "{ n }" is not a placeholder and is
  // left out of the comparison.
  static const std::regex placeholder(R"(\{[A-Za-z_][A-Za-z0-9_]*\})");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) out.insert(it->str());
  return out;
}

// The entry `tr` falls back on: the text with its first number replaced by {n}.
std::optional<std::string> numberTemplate(const std::string& text) {
  // Matches digits with commas or dots inside, so in "Total 1,500.00 due" the whole "1,500.00"
  // becomes {n}; only the first match is replaced.
  static const std::regex number(R"(\d[\d,.]*)");
  std::smatch m;
  // A text with no digit has no template and must be present as it is.
  if (!std::regex_search(text, m, number)) return std::nullopt;
  return text.substr(0, static_cast<std::size_t>(m.position(0))) + "{n}" +
         text.substr(static_cast<std::size_t>(m.position(0) + m.length(0)));
}

// What is wrong with a translation file, one line per fault; nothing when it is sound. A text
// of the list counts as present when the file holds it or its number template.
std::vector<std::string> translationFileFaults(const std::string& fileText, const std::vector<std::string>& texts) {
  auto parsed = parseJson(fileText);
  if (!parsed) return {"not valid JSON"};
  if (!parsed->is_object()) return {"not a JSON object"};
  std::vector<std::string> faults;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    // A non-string or empty value is reported once; the else keeps it out of the placeholder
    // check.
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
      faults.push_back("\"" + it.key() + "\": the translation is not a non-empty text");
    else if (placeholdersOf(it->get<std::string>()) != placeholdersOf(it.key()))
      faults.push_back("\"" + it.key() + "\": the placeholders differ from the text's");
  }
  // Keys the file has beyond the list are not reported, only list texts it lacks. "Room
  // availability, next 14 days" passes through the key "Room availability, next {n} days".
  for (const auto& text : texts) {
    auto templ = numberTemplate(text);
    if (!parsed->contains(text) && !(templ && parsed->contains(*templ))) faults.push_back("\"" + text + "\": missing");
  }
  return faults;
}

// A list that is not an array of strings throws, failing whichever test called it.
std::vector<std::string> listedTexts() {
  auto parsed = parseJson(readFile(l10nFolder / "keys.json"));
  if (!parsed || !parsed->is_array()) throw std::runtime_error("assets/l10n/keys.json is not a JSON array");
  std::vector<std::string> texts;
  for (const auto& entry : *parsed) {
    if (!entry.is_string()) throw std::runtime_error("assets/l10n/keys.json holds a value that is not a text");
    texts.push_back(entry.get<std::string>());
  }
  return texts;
}

// Each line comes after a newline and two spaces, so the result can follow a message directly.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "\n  " + line;
  return out;
}

}  // namespace

TEST(TranslationFiles, TheListIsSortedDistinctTexts) {
  std::vector<std::string> texts = listedTexts();
  ASSERT_FALSE(texts.empty());
  for (const auto& text : texts) EXPECT_FALSE(text.empty());
  // Byte order is code point order in UTF-8, the order the script writes.
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end())) << "regenerate it with scripts/l10n-keys --write";
  // Equal neighbours expose every duplicate only because the list has just been checked as sorted.
  EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << "a text is listed twice";
}

TEST(TranslationFiles, EveryLanguageFilePresentIsSoundAndComplete) {
  const std::vector<std::string> texts = listedTexts();
  int checked = 0;
  for (const auto& language : languages()) {
    // English has no file to check; in the loop below, a file named for English counts as a stray.
    if (std::string(language.code) == "en") continue;
    const auto file = l10nFolder / (std::string(language.code) + ".json");
    // A language without a file passes; only the files present are checked.
    if (!std::filesystem::exists(file)) continue;
    ++checked;
    auto faults = translationFileFaults(readFile(file), texts);
    EXPECT_TRUE(faults.empty()) << file.filename().string() << ":" << joined(faults);
  }
  // Records in the test's XML report how many files were checked, so a run that checked none can
  // be seen.
  RecordProperty("language_files", checked);
  // A file under another name is never loaded: English would show instead.
  for (const auto& entry : std::filesystem::directory_iterator(l10nFolder)) {
    // keys.json is the list of texts, not a language's file.
    if (entry.path().extension() != ".json" || entry.path().filename() == "keys.json") continue;
    const Language* language = findLanguage(entry.path().stem().string());
    EXPECT_TRUE(language && std::string(language->code) != "en") << entry.path().filename() << " is no language's file";
  }
}

TEST(TranslationFiles, FaultsOfAFileAreFound) {
  // The middle text contains a number, so a file may translate it through its {n} template.
  const std::vector<std::string> texts = {"Welcome to {name}", "Room availability, next 14 days", "Save"};
  struct Case {
    const char* what;
    const char* file;
    std::vector<std::string> faults;
  };
  const std::vector<Case> cases = {
      {"sound, the number through its template",
       R"({"Welcome to {name}": "Bienvenue à {name}", "Room availability, next {n} days": "{n} jours", "Save": "OK"})",
       {}},
      {"a placeholder renamed",
       R"({"Welcome to {name}": "Bienvenue à {nom}", "Room availability, next 14 days": "14 jours", "Save": "OK"})",
       {"\"Welcome to {name}\": the placeholders differ from the text's"}},
      {"a placeholder left out",
       R"({"Welcome to {name}": "Bienvenue", "Room availability, next 14 days": "14 jours", "Save": "OK"})",
       {"\"Welcome to {name}\": the placeholders differ from the text's"}},
      {"a template without its {n}",
       R"({"Welcome to {name}": "Bienvenue à {name}", "Room availability, next {n} days": "14 jours", "Save": "OK"})",
       {"\"Room availability, next {n} days\": the placeholders differ from the text's"}},
      {"an empty and a number translation, one text missing",
       R"({"Welcome to {name}": "", "Save": 3})",
       {"\"Welcome to {name}\": the translation is not a non-empty text",
        "\"Save\": the translation is not a non-empty text", "\"Room availability, next 14 days\": missing"}},
      {"not an object", R"(["Save"])", {"not a JSON object"}},
      {"broken JSON", R"({"Save": )", {"not valid JSON"}},
  };
  // Whole vectors are compared, so order matters: faults of the file's entries come first, then
  // missing texts in the list's order.
  for (const auto& c : cases) EXPECT_EQ(translationFileFaults(c.file, texts), c.faults) << c.what;
}

// The definition changes more often than the screens; its texts must not slip out of the list.
TEST(TranslationFiles, TheListHoldsEveryTextOfTheDefinition) {
  const std::vector<std::string> listed = listedTexts();
  // A set for lookups; the origin in each message tells where in the definition the text comes
  // from.
  const std::set<std::string> texts(listed.begin(), listed.end());
  std::vector<std::string> missing;
  for (const auto& t : definitionTexts(buildHotelDefinition()))
    if (!texts.count(t.text)) missing.push_back("\"" + t.text + "\" (" + t.origin + ")");
  EXPECT_TRUE(missing.empty()) << "not in assets/l10n/keys.json (run scripts/l10n-keys --write):" << joined(missing);
}

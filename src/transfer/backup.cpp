#include "transfer/backup.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "core/database_io.h"
#include "core/file_store.h"
#include "core/json.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "text/json_quote.h"
#include "text/utf8.h"

namespace lodgera {

namespace {

// Counters beyond this are refused: the next number drawn must still be exact and must not
// overflow, and no file we write ever comes near it.
constexpr std::int64_t counterLimit = std::int64_t{1} << 53;


template <class Integer>
void appendInteger(std::string& out, Integer value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void appendValue(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::string: appendJsonQuoted(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::number_integer: appendInteger(out, value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: appendInteger(out, value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: {
      // JSON has no form for NaN or infinity; the store writes them as null too.
      const double d = value.get<double>();
      out += std::isfinite(d) ? realText(d) : "null";
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        appendJsonQuoted(out, it.key());
        out += ':';
        appendValue(out, it.value());
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        appendValue(out, element);
      }
      out += ']';
      break;
    }
    default: out += "null"; break;  // binary values never come from JSON text
  }
}

void appendRecord(std::string& out, const Record& record) {
  out += "{\"id\":";
  appendJsonQuoted(out, record.id);
  for (auto it = record.fields.begin(); it != record.fields.end(); ++it) {
    if (it.key() == "id") continue;  // the record's own id always wins
    out += ',';
    appendJsonQuoted(out, it.key());
    out += ':';
    appendValue(out, it.value());
  }
  out += '}';
}

// Listens to the generic JSON reader only to learn where and why a text is not JSON.
class JsonErrorProbe final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string_view what = e.what();
    // Drop the "[json.exception.parse_error.101] " prefix: the user reads the rest.
    if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string_view::npos)
      what.remove_prefix(close + 2);
    // The last bytes read may stop inside a character.
    error = utf8Replacing(what);
    return false;
  }
};

// Parses the document; a text that is not JSON is refused with the reader's own description.
Json parseBackupJson(std::string_view text) {
  if (auto parsed = parseJson(text)) return std::move(*parsed);
  JsonErrorProbe probe;
  Json::sax_parse(text.begin(), text.end(), &probe);
  if (probe.error) throw UserError(tr("The file is not valid JSON ({reason}).", {{"reason", *probe.error}}));
  // The generic reader is more lenient (a byte-order mark, very deep nesting); we are not.
  throw UserError(tr("The file is not valid JSON."));
}

std::int64_t counterValue(const std::string& name, const Json& value) {
  if (!value.is_number()) throw UserError(tr("The counter {name} in this file is not a number.", {{"name", name}}));
  // Only an edited file can hold a fraction; it is cut off, as at start-up.
  const double whole = value.is_number_float() ? std::trunc(value.get<double>()) : 0.0;
  bool inRange;
  if (value.is_number_unsigned()) {
    inRange = value.get<std::uint64_t>() <= std::uint64_t(counterLimit);
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    inRange = v >= -counterLimit && v <= counterLimit;
  } else {
    inRange = std::fabs(whole) <= double(counterLimit);
  }
  if (!inRange) throw UserError(tr("The counter {name} in this file is out of range.", {{"name", name}}));
  if (value.is_number_float()) return static_cast<std::int64_t>(whole);
  return value.is_number_unsigned() ? static_cast<std::int64_t>(value.get<std::uint64_t>()) : value.get<std::int64_t>();
}

}  // namespace

std::string backupFormatTag(const AppDefinition& definition) { return "velmora-" + definition.id + "-backup"; }

std::string backupFileName(const AppDefinition& definition, const Clock& clock) {
  return definition.id + "-backup-" + dateText(clock.today()) + ".json";
}

std::string backupText(const AppDefinition& definition, const RecordDatabase& database) {
  std::string out;
  std::size_t records = 0;
  for (const auto& collection : definition.collections) records += database.table(collection.key).size();
  out.reserve(256 + records * 256);
  out += "{\"format\":";
  appendJsonQuoted(out, backupFormatTag(definition));
  out += ",\"version\":1,\"settings\":";
  appendValue(out, database.settings());
  out += ",\"counters\":";
  appendValue(out, database.counters());
  out += ",\"tables\":{";
  bool firstTable = true;
  for (const auto& collection : definition.collections) {
    if (!firstTable) out += ',';
    firstTable = false;
    appendJsonQuoted(out, collection.key);
    out += ":[";
    bool firstRecord = true;
    for (const auto& record : database.table(collection.key)) {
      if (!firstRecord) out += ',';
      firstRecord = false;
      appendRecord(out, record);
    }
    out += ']';
  }
  out += "}}";
  return out;
}

RecordDatabase readBackup(const AppDefinition& definition, std::string_view bytes, const Clock& clock) {
  if (auto bad = firstBadUtf8(bytes))
    throw UserError(tr("The file is not UTF-8 text (invalid byte at offset {offset}).",
                       {{"offset", static_cast<std::int64_t>(*bad)}}));
  Json document = parseBackupJson(bytes);

  const auto format = document.find("format");  // end() for anything but an object
  if (format == document.end() || !format->is_string() ||
      format->get_ref<const std::string&>() != backupFormatTag(definition))
    throw UserError(tr("This is not a {name} backup file.", {{"name", definition.name}}));

  // Everything is read into a database of its own; the caller swaps it in only when the
  // whole file has been accepted.
  RecordDatabase database(clock);
  if (auto settings = document.find("settings"); settings != document.end() && settings->is_object())
    database.setSettings(std::move(*settings), false);

  if (auto counters = document.find("counters"); counters != document.end() && counters->is_object()) {
    Json kept = Json::object();
    for (auto it = counters->begin(); it != counters->end(); ++it) kept[it.key()] = counterValue(it.key(), it.value());
    database.setCounters(std::move(kept), false);
  }

  Json noTables = Json::object();
  auto tablesIt = document.find("tables");
  Json& tables = tablesIt != document.end() && tablesIt->is_object() ? *tablesIt : noTables;
  for (const auto& collection : definition.collections) {
    std::vector<Record> records;
    // Members that name no collection of ours are left alone.
    if (auto table = tables.find(collection.key); table != tables.end() && table->is_array()) {
      records.reserve(table->size());
      for (auto& element : *table) {
        if (!element.is_object()) continue;
        Record record;
        record.collection = collection.key;
        // A missing or null id reads as the text "null", so all such records share one id.
        auto id = element.find("id");
        record.id = id == element.end() || id->is_null() ? std::string("null") : valueText(*id);
        if (id != element.end()) element.erase(id);
        record.fields = std::move(element);
        records.push_back(std::move(record));
      }
    }
    // A later record with an id already seen takes the earlier one's place.
    database.replaceTable(collection.key, std::move(records), true);
  }
  database.markDirty("_settings");
  database.markDirty("_counters");

  // A document the store cannot write, or cannot read back at the next start, would leave the
  // screens showing data that the disk does not hold: such a backup is refused as a whole.
  for (const auto& entry : database.dirty()) {
    if (documentText(database, entry).size() <= FileStore::maxDocumentSize) continue;
    const std::string name = entry == "_settings" ? "settings" : entry == "_counters" ? "counters" : entry;
    throw UserError(tr("This backup cannot be restored: its {name} would take more than 8 MB.", {{"name", name}}));
  }
  return database;
}

BackupContents backupContents(const AppDefinition& definition, const RecordDatabase& database,
                              std::string_view fileName) {
  BackupContents contents;
  contents.counts.reserve(definition.collections.size());
  for (const auto& collection : definition.collections)
    contents.counts.push_back({collection.key, collection.pluralLabel, database.table(collection.key).size()});
  contents.savedOn = backupFileDate(definition, fileName);
  return contents;
}

std::optional<Date> backupFileDate(const AppDefinition& definition, std::string_view fileName) {
  const std::string prefix = definition.id + "-backup-";
  constexpr std::string_view suffix = ".json";
  constexpr std::size_t dateLength = 10;
  if (fileName.size() != prefix.size() + dateLength + suffix.size()) return std::nullopt;
  if (fileName.substr(0, prefix.size()) != prefix || fileName.substr(prefix.size() + dateLength) != suffix)
    return std::nullopt;
  return parseIsoDate(fileName.substr(prefix.size(), dateLength));
}

namespace {

std::string safetyCopyPrefix(const AppDefinition& definition) { return definition.id + "-before-restore-"; }

// The stamp and the sequence number of a copy's name, which order the copies by age; nothing
// for a name of any other form.
std::optional<std::pair<std::string_view, long>> safetyCopyAge(const std::string& prefix, std::string_view name) {
  constexpr std::string_view suffix = ".json";
  constexpr std::size_t stampLength = 17;  // YYYY-MM-DD-HHMMSS
  if (name.size() < prefix.size() + stampLength + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return std::nullopt;
  const std::string_view stamp = name.substr(prefix.size(), stampLength);
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool dash = i == 4 || i == 7 || i == 10;
    if (dash ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) return std::nullopt;
  }
  std::string_view rest = name.substr(prefix.size() + stampLength);
  rest.remove_suffix(suffix.size());
  if (rest.empty()) return std::pair{stamp, 1L};
  // "-<n>" with n >= 2 and no leading zero, as safetyCopyName writes it.
  if (rest.size() < 2 || rest.size() > 10 || rest[0] != '-' || rest[1] == '0') return std::nullopt;
  long sequence = 0;
  auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), sequence);
  if (error != std::errc() || end != rest.data() + rest.size() || sequence < 2) return std::nullopt;
  return std::pair{stamp, sequence};
}

}  // namespace

std::string safetyCopyName(const AppDefinition& definition, std::string_view stamp, int sequence) {
  std::string name = safetyCopyPrefix(definition);
  name += stamp;
  if (sequence > 1) {
    name += '-';
    appendInteger(name, sequence);
  }
  name += ".json";
  return name;
}

std::vector<std::string> safetyCopiesToDrop(const AppDefinition& definition, const std::vector<std::string>& names,
                                            std::size_t keep) {
  const std::string prefix = safetyCopyPrefix(definition);
  // Ordered by stamp and then by number: by plain text "-10" would come before "-9".
  std::vector<std::tuple<std::string_view, long, const std::string*>> copies;
  for (const auto& name : names)
    if (auto age = safetyCopyAge(prefix, name)) copies.emplace_back(age->first, age->second, &name);
  std::sort(copies.begin(), copies.end());
  std::vector<std::string> dropped;
  for (std::size_t i = 0; i + keep < copies.size(); ++i) dropped.push_back(*std::get<2>(copies[i]));
  return dropped;
}

}  // namespace lodgera

#include "core/record_database.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "text/trim.h"

namespace lodgera {

namespace {

std::uint64_t nextRevision() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

std::string base36(std::uint64_t value) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (value == 0) return "0";
  std::string out;
  while (value) {
    out.insert(out.begin(), digits[value % 36]);
    value /= 36;
  }
  return out;
}

// A key under which equal JSON scalars meet: 1 and 1.0 are equal, "1" and 1 are not.
std::string valueKey(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "z";
    case Json::value_t::boolean: return value.get<bool>() ? "b1" : "b0";
    case Json::value_t::string: return "s" + value.get_ref<const std::string&>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      char buf[64];
      auto res = std::to_chars(buf, buf + sizeof buf, value.get<double>());
      return "n" + std::string(buf, res.ptr);
    }
    default: return "j" + value.dump();
  }
}

// A plain decimal: optional sign, digits with an optional point, optional exponent.
std::optional<double> parseDecimal(std::string_view s) {
  s = trimWhiteSpace(s);
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t mantissaStart = i, digitCount = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digitCount;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digitCount;
  }
  if (digitCount == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  (void)mantissaStart;
  std::string_view body = s;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    v = HUGE_VAL;
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

// ---- Table ----

const Record* Table::find(const std::string& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &*slots_[it->second];
}

std::vector<const Record*> Table::records() const {
  std::vector<const Record*> out;
  out.reserve(index_.size());
  for (const auto& r : *this) out.push_back(&r);
  return out;
}

void Table::put(Record record) {
  auto it = index_.find(record.id);
  if (it != index_.end()) {
    slots_[it->second] = std::move(record);
    return;
  }
  index_.emplace(record.id, slots_.size());
  slots_.emplace_back(std::move(record));
}

bool Table::erase(const std::string& id) {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  slots_[it->second].reset();
  index_.erase(it);
  if (slots_.size() > 64 && index_.size() * 2 < slots_.size()) compact();
  return true;
}

void Table::clear() {
  slots_.clear();
  index_.clear();
}

void Table::compact() {
  std::vector<std::optional<Record>> kept;
  kept.reserve(index_.size());
  for (auto& slot : slots_)
    if (slot) {
      index_[slot->id] = kept.size();
      kept.emplace_back(std::move(slot));
    }
  slots_ = std::move(kept);
}

// ---- RecordDatabase ----

RecordDatabase::RecordDatabase(const Clock& clock) : clock_(&clock) {}
RecordDatabase::RecordDatabase(RecordDatabase&&) noexcept = default;
RecordDatabase& RecordDatabase::operator=(RecordDatabase&&) noexcept = default;
RecordDatabase::~RecordDatabase() = default;

const Table& RecordDatabase::table(const std::string& collection) const {
  static const Table empty;
  auto it = tables_.find(collection);
  return it == tables_.end() ? empty : it->second;
}

std::vector<std::string> RecordDatabase::tableKeys() const { return tableOrder_; }

Table& RecordDatabase::mutableTable(const std::string& collection) {
  auto [it, inserted] = tables_.try_emplace(collection);
  if (inserted) tableOrder_.push_back(collection);
  return it->second;
}

void RecordDatabase::touch(const std::string& collection) {
  revisions_[collection] = lastChange_ = nextRevision();
  markDirty(collection);
}

std::uint64_t RecordDatabase::revision(std::string_view collection) const {
  auto it = revisions_.find(collection);
  return it == revisions_.end() ? 0 : it->second;
}

const Record* RecordDatabase::recordById(const std::string& collection, const std::optional<std::string>& id) const {
  if (!id) return nullptr;
  return table(collection).find(*id);
}

std::vector<const Record*> RecordDatabase::recordsWhere(const std::string& collection, const std::string& field,
                                                         const Json& value) const {
  using Index = std::unordered_map<std::string, std::vector<const Record*>>;
  auto index = derived<Index>("where\x1f" + collection + "\x1f" + field, {collection}, [&] {
    Index built;
    for (const auto& r : table(collection)) built[valueKey(r.value(field))].push_back(&r);
    return built;
  });
  auto it = index->find(valueKey(value));
  return it == index->end() ? std::vector<const Record*>{} : it->second;
}

void RecordDatabase::upsert(Record record) {
  std::string collection = record.collection;
  mutableTable(collection).put(std::move(record));
  touch(collection);
}

void RecordDatabase::remove(const Record& record) {
  std::string collection = record.collection;  // `record` may live in the table itself
  std::string id = record.id;
  mutableTable(collection).erase(id);
  touch(collection);
}

void RecordDatabase::replaceTable(const std::string& collection, std::vector<Record> records, bool dirty) {
  Table& t = mutableTable(collection);
  t.clear();
  for (auto& r : records) {
    r.collection = collection;
    t.put(std::move(r));
  }
  revisions_[collection] = lastChange_ = nextRevision();
  if (dirty) markDirty(collection);
}

std::string RecordDatabase::newId() {
  auto micros = clock_->nowMicros();
  return base36(static_cast<std::uint64_t>(micros < 0 ? 0 : micros)) + base36(idSequence_++);
}

std::string RecordDatabase::nextNumber(const std::string& collection, const std::string& prefix) {
  std::int64_t n = counter(collection) + 1;
  setCounter(collection, n);
  return formatRunningNumber(prefix, n);
}

std::string formatRunningNumber(const std::string& prefix, std::int64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return prefix + digits;
}

Record RecordDatabase::insert(const std::string& collection, const Json& fields, const std::optional<std::string>& prefix) {
  Record record;
  record.collection = collection;
  record.id = newId();
  record.fields = fields.is_object() ? fields : Json::object();
  if (prefix && valueText(record.value("number")).empty()) record.set("number", nextNumber(collection, *prefix));
  upsert(record);
  return record;
}

void RecordDatabase::setSettings(Json settings, bool dirty) {
  settings_ = settings.is_object() ? std::move(settings) : Json::object();
  if (dirty) markDirty("_settings");
}

std::int64_t RecordDatabase::counter(const std::string& collection) const {
  auto it = counters_.find(collection);
  if (it == counters_.end() || !it->is_number()) return 0;
  return it->is_number_float() ? static_cast<std::int64_t>(it->get<double>()) : it->get<std::int64_t>();
}

void RecordDatabase::setCounter(const std::string& collection, std::int64_t value, bool dirty) {
  counters_[collection] = value;
  if (dirty) markDirty("_counters");
}

void RecordDatabase::setCounters(Json counters, bool dirty) {
  counters_ = counters.is_object() ? std::move(counters) : Json::object();
  if (dirty) markDirty("_counters");
}

void RecordDatabase::markDirty(const std::string& document) {
  for (const auto& d : dirty_)
    if (d == document) return;
  dirty_.push_back(document);
}

std::vector<std::string> RecordDatabase::takeDirty() {
  std::vector<std::string> out;
  out.swap(dirty_);
  return out;
}

void RecordDatabase::restoreDirty(const std::vector<std::string>& entries) {
  std::vector<std::string> merged;
  for (const auto& e : entries)
    if (std::find(merged.begin(), merged.end(), e) == merged.end()) merged.push_back(e);
  for (const auto& e : dirty_)
    if (std::find(merged.begin(), merged.end(), e) == merged.end()) merged.push_back(e);
  dirty_ = std::move(merged);
}

// ---- Readers ----

std::string readText(const Record& record, const std::string& key) { return valueText(record.value(key)); }

double numberFromValue(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parseDecimal(value.get_ref<const std::string&>()).value_or(0.0);
  return 0.0;
}

double readNumber(const Record& record, const std::string& key) { return numberFromValue(record.value(key)); }

std::optional<Date> dateFromValue(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (s.size() < 10) return std::nullopt;
  return parseIsoDate(std::string_view(s).substr(0, 10));
}

std::optional<Date> readDate(const Record& record, const std::string& key) { return dateFromValue(record.value(key)); }

}  // namespace lodgera

/*
 * Holds every collection in memory as a Table and keeps a history of changes on top of it. In a
 * Table, records sit in insertion-ordered slots, and an open-addressing hash of slot numbers finds
 * them by id. Each upsert or remove draws a process-wide revision, stamps the collection with it,
 * marks the collection dirty and journals the record as it was before. changesSince reads that
 * bounded journal back so that maintained caches can update in place, and replaceTable clears the
 * journal so those caches rebuild. The same class issues ids and running numbers and keeps the
 * settings, counters and dirty list used for persistence. Lenient readers turn stored JSON into
 * text, numbers or dates.
 */
#include "core/record_database.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "text/trim.h"

namespace lodgera {

namespace {

// All databases share one counter, so two databases never hand out the same revision. The first
// call returns 1, which leaves 0 free to mean "never changed" in revision().
std::uint64_t nextRevision() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// Builds digits from least significant to most, inserting each at the front. For example, 71 gives
// 71 % 36 = 35 ('z'), then 71 / 36 = 1 ('1'), so the result is "1z".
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
      // Integers and floats alike go through double and the shortest to_chars form, so 1 and 1.0
      // both give "n1".
      auto res = std::to_chars(buf, buf + sizeof buf, value.get<double>());
      return "n" + std::string(buf, res.ptr);
    }
    // Arrays and objects match only when their dumped text is identical.
    default: return "j" + value.dump();
  }
}

// A plain decimal: optional sign, digits with an optional point, optional exponent.
std::optional<double> parseDecimal(std::string_view s) {
  // The pattern is checked by hand first, so forms that from_chars would accept, such as "inf",
  // "nan" or hex, are rejected before conversion.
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
  // A bare sign or a lone point has no digits and fails here, while "5." and ".5" pass.
  if (digitCount == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  // Any trailing text fails, such as "12abc" or a grouped "1,000".
  if (i != s.size()) return std::nullopt;
  (void)mantissaStart;
  std::string_view body = s;
  bool negative = false;
  // The sign is stripped because from_chars does not accept a leading '+'.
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
  // An overflowing value such as "1e999" ends up as HUGE_VAL and is rejected here.
  if (!std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

// ---- Table ----

namespace {
std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }
}  // namespace

// The bucket that holds `id`, or the empty bucket where it would go.
std::size_t Table::bucketOf(std::string_view id) const {
  // The bucket count is always a power of two, since reserve starts at 16 and doubles, so the mask
  // replaces a modulo. The loop ends because put keeps the index at most half full, so an empty
  // bucket always exists.
  const std::size_t mask = buckets_.size() - 1;
  for (std::size_t b = hashOf(id) & mask;; b = (b + 1) & mask) {
    const std::uint32_t entry = buckets_[b];
    if (entry == 0 || slots_[entry - 1]->id == id) return b;
  }
}

const Record* Table::find(std::string_view id) const {
  if (buckets_.empty()) return nullptr;
  const std::uint32_t entry = buckets_[bucketOf(id)];
  // The pointer points into slots_. It goes stale when put grows the vector or erase compacts it.
  return entry == 0 ? nullptr : &*slots_[entry - 1];
}

std::vector<const Record*> Table::records() const {
  std::vector<const Record*> out;
  out.reserve(count_);
  for (const auto& r : *this) out.push_back(&r);
  return out;
}

// Every live slot is reinserted in slot order. Removed slots get no bucket.
void Table::rebuildIndex(std::size_t buckets) {
  buckets_.assign(buckets, 0);
  const std::size_t mask = buckets - 1;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (!slots_[slot]) continue;
    std::size_t b = hashOf(slots_[slot]->id) & mask;
    while (buckets_[b] != 0) b = (b + 1) & mask;
    buckets_[b] = static_cast<std::uint32_t>(slot + 1);
  }
}

void Table::reserve(std::size_t records) {
  slots_.reserve(records);
  // At most half full, so probes stay short.
  std::size_t wanted = 16;
  while (wanted < records * 2) wanted *= 2;
  // The index only grows. For example, reserve(20) needs 40 buckets, so 16 doubles to 64.
  if (wanted > buckets_.size()) rebuildIndex(wanted);
}

void Table::put(Record record) {
  // For example, 8 records in 16 buckets: the 9th needs 18 > 16, so reserve(18) grows the index to
  // 64 buckets.
  if (buckets_.empty() || (count_ + 1) * 2 > buckets_.size()) reserve(std::max<std::size_t>(16, (count_ + 1) * 2));
  const std::size_t b = bucketOf(record.id);
  // An existing id is overwritten in its own slot, so it keeps its place and count_ is unchanged.
  if (buckets_[b] != 0) {
    slots_[buckets_[b] - 1] = std::move(record);
    return;
  }
  // A bucket stores slot + 1 in 32 bits, which caps the number of slots.
  if (slots_.size() >= UINT32_MAX) throw std::length_error("too many records in one table");
  buckets_[b] = static_cast<std::uint32_t>(slots_.size() + 1);
  slots_.emplace_back(std::move(record));
  ++count_;
}

bool Table::erase(const std::string& id) {
  if (buckets_.empty()) return false;
  std::size_t b = bucketOf(id);
  if (buckets_[b] == 0) return false;
  slots_[buckets_[b] - 1].reset();
  --count_;
  // Close the gap: later entries of the same run move back so every probe still finds them.
  const std::size_t mask = buckets_.size() - 1;
  std::size_t hole = b;
  for (std::size_t next = (hole + 1) & mask; buckets_[next] != 0; next = (next + 1) & mask) {
    const std::size_t home = hashOf(slots_[buckets_[next] - 1]->id) & mask;
    // The entry may fill the hole when its home does not lie cyclically in (hole, next].
    const bool homeBetween = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (homeBetween) continue;
    buckets_[hole] = buckets_[next];
    hole = next;
  }
  buckets_[hole] = 0;
  // Compaction renumbers the slots, which invalidates every Record pointer handed out earlier.
  if (slots_.size() > 64 && count_ * 2 < slots_.size()) compact();
  return true;
}

void Table::clear() {
  slots_.clear();
  buckets_.clear();
  count_ = 0;
}

// Live records keep their order, and the index is rebuilt at the same size.
void Table::compact() {
  std::vector<std::optional<Record>> kept;
  kept.reserve(count_);
  for (auto& slot : slots_)
    if (slot) kept.emplace_back(std::move(slot));
  slots_ = std::move(kept);
  rebuildIndex(buckets_.size());
}

// ---- RecordDatabase ----

// The journal starts at a point of its own, so a point taken from another database is never
// mistaken for one of this one's.
RecordDatabase::RecordDatabase(const Clock& clock) : clock_(&clock) { journalFloor_ = lastChange_ = nextRevision(); }
RecordDatabase::RecordDatabase(RecordDatabase&&) noexcept = default;
RecordDatabase& RecordDatabase::operator=(RecordDatabase&&) noexcept = default;
RecordDatabase::~RecordDatabase() = default;

const Table& RecordDatabase::table(const std::string& collection) const {
  // The one shared empty table is returned for any unknown collection. It is not the table that a
  // later write creates.
  static const Table empty;
  auto it = tables_.find(collection);
  return it == tables_.end() ? empty : it->second;
}

std::vector<std::string> RecordDatabase::tableKeys() const { return tableOrder_; }

Table& RecordDatabase::mutableTable(const std::string& collection) {
  // tableOrder_ keeps the order of first use, which the unordered map cannot give. A remove under
  // an unknown collection also creates a table.
  auto [it, inserted] = tables_.try_emplace(collection);
  if (inserted) tableOrder_.push_back(collection);
  return it->second;
}

void RecordDatabase::touch(const std::string& collection) {
  // The collection's revision and lastChange_ take the same new value. Derived caches compare
  // both.
  revisions_[collection] = lastChange_ = nextRevision();
  markDirty(collection);
}

void RecordDatabase::journalChange(std::string collection, std::string id, std::optional<Record> before) {
  if (journal_.size() >= journalLimit) {
    // The older half goes; a cache that last looked before it rebuilds once.
    const std::size_t dropped = journal_.size() / 2;
    journalFloor_ = journal_[dropped - 1].revision;
    journal_.erase(journal_.begin(), journal_.begin() + static_cast<std::ptrdiff_t>(dropped));
  }
  // The entry is filed under lastChange_, so touch must run before this call.
  journal_.push_back({lastChange_, Change{std::move(collection), std::move(id), std::move(before)}});
}

void RecordDatabase::forgetJournal() {
  journal_.clear();
  // Only points taken from now on can be answered.
  journalFloor_ = lastChange_;
}

bool RecordDatabase::ChangeSet::touches(std::string_view collection) const {
  for (const auto& c : changes_)
    if (c.collection == collection) return true;
  return false;
}

std::vector<const RecordDatabase::Change*> RecordDatabase::ChangeSet::of(std::string_view collection) const {
  std::vector<const Change*> out;
  for (const auto& c : changes_)
    if (c.collection == collection) out.push_back(&c);
  return out;
}

std::optional<RecordDatabase::ChangeSet> RecordDatabase::changesSince(std::uint64_t since) const {
  auto first = journal_.begin();
  // When since is the floor, the whole journal is new. Otherwise since must equal an entry's
  // revision exactly; the binary search relies on revisions rising through the journal.
  if (since != journalFloor_) {
    first = std::lower_bound(journal_.begin(), journal_.end(), since,
                             [](const JournalEntry& e, std::uint64_t r) { return e.revision < r; });
    if (first == journal_.end() || first->revision != since) return std::nullopt;
    // The entry at since was already reflected at that point, so it is skipped.
    ++first;
  }
  ChangeSet out;
  // A record changed again keeps its first `before`.
  std::unordered_map<std::string, std::size_t> seen;
  for (auto it = first; it != journal_.end(); ++it) {
    const Change& c = it->change;
    // The key joins collection and id with the 0x1f separator. A later change with no before means
    // the record was removed and added again, so the first entry is flagged readded.
    auto [at, added] = seen.try_emplace(c.collection + '\x1f' + c.id, out.changes_.size());
    if (added) out.changes_.push_back(c);
    else if (!c.before) out.changes_[at->second].readded = true;
  }
  return out;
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
  // The cache name carries both the collection and the field. The index is rebuilt on any change
  // to the collection, and valueKey lets 1 match 1.0.
  auto index = derived<Index>("where\x1f" + collection + "\x1f" + field, {collection}, [&] {
    Index built;
    for (const auto& r : table(collection)) built[valueKey(r.value(field))].push_back(&r);
    return built;
  });
  auto it = index->find(valueKey(value));
  // The vector is returned as a copy of the cached one.
  return it == index->end() ? std::vector<const Record*>{} : it->second;
}

void RecordDatabase::upsert(Record record) {
  std::string collection = record.collection;
  std::string id = record.id;
  Table& table = mutableTable(collection);
  std::optional<Record> before;
  // The old record is copied before put overwrites its slot.
  if (const Record* old = table.find(id)) before = *old;
  table.put(std::move(record));
  touch(collection);
  journalChange(std::move(collection), std::move(id), std::move(before));
}

void RecordDatabase::remove(const Record& record) {
  // Copies are taken before erase, which may destroy the record.
  std::string collection = record.collection;  // `record` may live in the table itself
  std::string id = record.id;
  Table& table = mutableTable(collection);
  std::optional<Record> before;
  if (const Record* old = table.find(id)) before = *old;
  table.erase(id);
  touch(collection);
  journalChange(std::move(collection), std::move(id), std::move(before));
}

void RecordDatabase::replaceTable(const std::string& collection, std::vector<Record> records, bool dirty) {
  Table& t = mutableTable(collection);
  t.clear();
  // After clear there are no buckets, so reserve builds an index sized for exactly this load.
  t.reserve(records.size());
  for (auto& r : records) {
    // Each record is made to carry the collection it is stored under.
    r.collection = collection;
    t.put(std::move(r));
  }
  revisions_[collection] = lastChange_ = nextRevision();
  // No entries are journaled, so every earlier point becomes unanswerable and maintained caches
  // rebuild.
  forgetJournal();
  if (dirty) markDirty(collection);
}

std::string RecordDatabase::newId() {
  auto micros = clock_->nowMicros();
  // A negative clock reading counts as 0. The sequence belongs to this database object, and the
  // two parts are joined with no separator.
  return base36(static_cast<std::uint64_t>(micros < 0 ? 0 : micros)) + base36(idSequence_++);
}

std::string RecordDatabase::nextNumber(const std::string& collection, const std::string& prefix) {
  // The new value is stored before use, which by default marks "_counters" dirty.
  std::int64_t n = counter(collection) + 1;
  setCounter(collection, n);
  return formatRunningNumber(prefix, n);
}

std::string formatRunningNumber(const std::string& prefix, std::int64_t n) {
  std::string digits = std::to_string(n);
  // For example, 7 becomes "0007", while 12345 stays as it is.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return prefix + digits;
}

Record RecordDatabase::insert(const std::string& collection, const Json& fields, const std::optional<std::string>& prefix) {
  Record record;
  record.collection = collection;
  record.id = newId();
  record.fields = fields.is_object() ? fields : Json::object();
  // A number is drawn only when the number text is empty.
  if (prefix && valueText(record.value("number")).empty()) record.set("number", nextNumber(collection, *prefix));
  // upsert receives a copy, so the returned record equals the stored one.
  upsert(record);
  return record;
}

void RecordDatabase::setSettings(Json settings, bool dirty) {
  // A settings value that is not an object becomes an empty object.
  settings_ = settings.is_object() ? std::move(settings) : Json::object();
  if (dirty) markDirty("_settings");
}

std::int64_t RecordDatabase::counter(const std::string& collection) const {
  auto it = counters_.find(collection);
  if (it == counters_.end() || !it->is_number()) return 0;
  // A float counter is truncated toward zero, so 3.9 gives 3.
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
  // A linear check keeps each document once, in first-marked order.
  for (const auto& d : dirty_)
    if (d == document) return;
  dirty_.push_back(document);
}

std::vector<std::string> RecordDatabase::takeDirty() {
  std::vector<std::string> out;
  // Swapping hands over the list and leaves dirty_ empty.
  out.swap(dirty_);
  return out;
}

void RecordDatabase::restoreDirty(const std::vector<std::string>& entries) {
  std::vector<std::string> merged;
  // Entries are deduplicated first, and anything marked since takeDirty is then appended behind
  // them.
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
  // A text that does not parse counts as 0.
  if (value.is_string()) return parseDecimal(value.get_ref<const std::string&>()).value_or(0.0);
  return 0.0;
}

double readNumber(const Record& record, const std::string& key) { return numberFromValue(record.value(key)); }

std::optional<Date> dateFromValue(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (s.size() < 10) return std::nullopt;
  // Only the first 10 characters are parsed, so a timestamp with a time part still yields its
  // date.
  return parseIsoDate(std::string_view(s).substr(0, 10));
}

std::optional<Date> readDate(const Record& record, const std::string& key) { return dateFromValue(record.value(key)); }

}  // namespace lodgera

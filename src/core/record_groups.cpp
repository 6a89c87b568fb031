#include "core/record_groups.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/record_database.h"

namespace lodgera {

namespace {

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint32_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Equal texts of the same length, compared a word at a time: keys are mostly record ids
// (13 or 14 characters), where a call to memcmp costs more than the comparison.
bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (; n > 8; a += 8, b += 8, n -= 8)
      if (load64(a) != load64(b)) return false;
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xD6E8FEB86659FD93ull;

// The hash of a text longer than fits in a slot, read 16 bytes at a time.
std::uint64_t hashLongText(std::string_view text) {
  const char* p = text.data();
  std::uint64_t h = k2;
  std::size_t left = text.size();
  for (; left > 16; p += 16, left -= 16) h = fold(load64(p) ^ k1, load64(p + 8) ^ h);
  // The last 16 characters, overlapping what came before.
  return fold(load64(p + left - 16) ^ h ^ k1 ^ text.size(), load64(p + left - 8) ^ k2);
}

// A key in the 16 bytes that start a slot (see RecordGroups::Line), as two words: a text of
// up to 15 characters in place, unused bytes 0 and the length plus one in the last byte; a
// longer text as its address and length with 0xFF in the last byte. Texts kept in place are
// equal exactly when their words are, so a look-up of a record id compares two words and
// never reads a record. Built from a few word loads, not a call to memcpy.
static_assert(std::endian::native == std::endian::little, "the slot layout assumes little-endian words");
constexpr std::size_t keyBytes = 16, inlineKeyMax = 15;
constexpr unsigned char farKey = 0xFF;

struct PackedKey {
  std::uint64_t lo = 0, hi = 0;
  unsigned char tag() const { return static_cast<unsigned char>(hi >> 56); }
  bool far() const { return tag() == farKey; }
  std::string_view farText() const {
    return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>(lo)), static_cast<std::uint32_t>(hi)};
  }
  std::uint64_t hash() const { return far() ? hashLongText(farText()) : fold(lo ^ k1, hi ^ k2); }
};

PackedKey packKey(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  PackedKey k;
  if (n > inlineKeyMax) {
    k.lo = reinterpret_cast<std::uintptr_t>(p);
    k.hi = static_cast<std::uint32_t>(n) | std::uint64_t{farKey} << 56;
    return k;
  }
  if (n >= 8) {
    k.lo = load64(p);
    // Characters 8 and on: the last word read, shifted down past what `lo` holds.
    if (n > 8) k.hi = load64(p + n - 8) >> (8 * (16 - n));
  } else if (n >= 4) {
    k.lo = load32(p) | std::uint64_t{load32(p + n - 4)} << (8 * (n - 4));
  } else {
    for (std::size_t i = 0; i < n; ++i) k.lo |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  k.hi |= std::uint64_t{n + 1} << 56;
  return k;
}

PackedKey keyAt(const char* slot) { return {load64(slot), load64(slot + 8)}; }
void storeKey(char* slot, const PackedKey& k) {
  std::memcpy(slot, &k.lo, sizeof k.lo);
  std::memcpy(slot + 8, &k.hi, sizeof k.hi);
}
bool slotFree(const char* slot) { return static_cast<unsigned char>(slot[inlineKeyMax]) == 0; }

bool sameKey(const PackedKey& a, const PackedKey& b) {
  if (a.lo == b.lo && a.hi == b.hi) return true;
  if (!a.far() || !b.far()) return false;
  std::string_view x = a.farText(), y = b.farText();
  return x.size() == y.size() && sameBytes(x.data(), y.data(), x.size());
}

// What the first pass learns of one record: its key, packed while its text is in cache so
// the second pass never reads the record again. Kept small: the hash of a key kept in place
// is one multiplication to work out again.
struct Entry {
  PackedKey key;
  const Record* record;
};

// Estimates how many distinct keys a run of hashes holds (linear counting over 2^16 bits), so
// the index is sized once. Sized by the record count it would be far too big where a few keys
// are shared by many records (bookings by room): memory that must be cleared and that spreads
// the probes; grown step by step it would place every key several times over.
class DistinctCount {
 public:
  void add(std::uint64_t hash) { bits_[hash >> 54] |= std::uint64_t{1} << ((hash >> 48) & 63); }
  std::size_t estimate(std::size_t atMost) const {
    std::size_t set = 0;
    for (std::uint64_t word : bits_) set += static_cast<std::size_t>(std::popcount(word));
    if (set == bitCount) return atMost;
    const double m = bitCount;
    double guess = m * std::log(m / static_cast<double>(bitCount - set));
    // A little headroom: the index grows by itself if the guess falls short.
    return std::min(atMost, static_cast<std::size_t>(guess * 1.05) + 16);
  }

 private:
  static constexpr std::size_t bitCount = 1u << 16;
  std::array<std::uint64_t, bitCount / 64> bits_{};
};

// The member of that name, or null. A plain loop that returns on the match: over a long member
// list it is clearly faster than one that also tracks what it is still looking for.
const Json* findMember(const Fields& fields, std::uint32_t name) {
  for (std::size_t i = 0, n = fields.size(); i < n; ++i)
    if (fields.keyAt(i) == name) return &fields.valueAt(i);
  return &nullJson();
}

// The key and sum members of one record, found in one walk over its members.
struct Members {
  const Json* key;
  const Json* amount;
};
Members findKeyAndAmount(const Record& r, std::uint32_t keyField, std::uint32_t sumField, bool wantSum) {
  const Fields& fields = r.fields;
  if (!wantSum) return {findMember(fields, keyField), &nullJson()};
  Members m{nullptr, nullptr};
  for (std::size_t i = 0, n = fields.size(); i < n; ++i) {
    const std::uint32_t key = fields.keyAt(i);
    if (!m.key && key == keyField) m.key = &fields.valueAt(i);
    else if (!m.amount && key == sumField) m.amount = &fields.valueAt(i);
    else continue;
    if (m.key && m.amount) return m;
  }
  if (!m.key) m.key = &nullJson();
  if (!m.amount) m.amount = &nullJson();
  return m;
}

double sumAt(const char* slot, std::size_t collection) {
  double v;
  std::memcpy(&v, slot + keyBytes + collection * sizeof v, sizeof v);
  return v;
}
void addAt(char* slot, std::size_t collection, double amount) {
  double v = sumAt(slot, collection) + amount;
  std::memcpy(slot + keyBytes + collection * sizeof v, &v, sizeof v);
}

void checkCollection(std::size_t collection, std::size_t count) {
  if (collection >= count) throw std::logic_error("record groups: no collection " + std::to_string(collection));
}

}  // namespace

RecordGroups::RecordGroups(const Table& table, std::string_view keyField, std::string_view sumField)
    : RecordGroups(std::span<const Table* const>(std::array<const Table*, 1>{&table}), keyField, sumField) {}

RecordGroups::RecordGroups(std::span<const Table* const> tables, std::string_view keyField, std::string_view sumField)
    : collectionCount_(tables.size()),
      stride_((keyBytes + collectionCount_ * sizeof(double) + sizeof(Line) - 1) / sizeof(Line) * sizeof(Line)) {
  const bool wantSum = !sumField.empty();
  const std::uint32_t keyName = FieldNames::intern(keyField);
  const std::uint32_t sumName = wantSum ? FieldNames::intern(sumField) : 0;
  std::size_t n = 0;
  for (const Table* table : tables) n += table->size();

  // First pass: each record's key, its hash and its amount, the tables one after the other
  // (collection c is entries [collectionStart[c], collectionStart[c + 1])). The scan asks for
  // each record's members some records ahead; the key text, a pointer further on, is asked
  // for as soon as its member is found and read a few records later, so those cache misses
  // overlap too.
  // What the groups keep is allocated before the scratch arrays of the passes: freed from
  // below it, they would leave holes the next rebuild does not always fit, and the heap would
  // keep growing (by 17 MB over the hotel benchmark). Each scratch element is written before
  // it is read, so none is cleared first.
  records_.resize(n);
  auto entries = std::make_unique_for_overwrite<Entry[]>(n);
  auto amounts = std::make_unique_for_overwrite<double[]>(wantSum ? n : 0);
  std::vector<std::size_t> collectionStart{0};
  DistinctCount distinct;
  constexpr std::size_t textAhead = 4;
  std::array<const Json*, textAhead> waiting{};
  auto pack = [&](std::size_t i, const Json& stored) {
    std::string_view key;
    std::string owned;  // the text of a key stored as a number or a boolean
    if (const auto* text = stored.get_ptr<const std::string*>()) {
      key = *text;
    } else if (!stored.is_null()) {
      owned = valueText(stored);
      // A short text is copied into the slot; only a longer one must outlive this pass.
      key = owned.size() > inlineKeyMax ? std::string_view(ownedKeys_.emplace_back(std::move(owned))) : owned;
    }
    entries[i].key = packKey(key);
    distinct.add(entries[i].key.hash());
  };
  std::size_t read = 0;
  for (const Table* table : tables) {
    table->scan([&](const Record& r) {
      Members m = findKeyAndAmount(r, keyName, sumName, wantSum);
      if (const auto* text = m.key->get_ptr<const std::string*>()) __builtin_prefetch(text);
      entries[read].record = &r;
      if (wantSum) amounts[read] = numberFromValue(*m.amount);
      if (read >= textAhead) pack(read - textAhead, *waiting[read % textAhead]);
      waiting[read % textAhead] = m.key;
      ++read;
    });
    collectionStart.push_back(read);
  }
  for (std::size_t i = n > textAhead ? n - textAhead : 0; i < n; ++i) pack(i, *waiting[i % textAhead]);

  // Second pass, in table order so that sums add up as a plain scan would, asking for each
  // key's slot a few records ahead.
  const std::size_t expected = n < 64 ? n : distinct.estimate(n);
  allocateSlots(std::max<std::size_t>(16, std::bit_ceil(expected + expected / 2 + 1)));
  std::vector<std::uint32_t> slotOfRecord;
  slotOfRecord.reserve(n);
  constexpr std::size_t slotAhead = 8;
  for (std::size_t collection = 0; collection < collectionCount_; ++collection) {
    for (std::size_t i = collectionStart[collection]; i < collectionStart[collection + 1]; ++i) {
      if (i + slotAhead < n) __builtin_prefetch(slot(entries[i + slotAhead].key.hash() & mask_));
      const PackedKey& key = entries[i].key;
      std::size_t s = insert(key.lo, key.hi, key.hash(), slotOfRecord);
      if (wantSum) addAt(slot(s), collection, amounts[i]);
      slotOfRecord.push_back(static_cast<std::uint32_t>(s));
    }
  }

  // Third pass: the records range by range, each range keeping table order. A range's
  // `first` starts at its end and steps back as its records are placed from the last one.
  const std::size_t slots = mask_ + 1;
  ranges_.resize(slots * collectionCount_);
  for (std::size_t collection = 0; collection < collectionCount_; ++collection)
    for (std::size_t i = collectionStart[collection]; i < collectionStart[collection + 1]; ++i)
      ranges_[slotOfRecord[i] * collectionCount_ + collection].count += 1;
  std::uint32_t end = 0;
  for (Range& r : ranges_) {
    end += r.count;
    r.first = end;
  }
  for (std::size_t collection = collectionCount_; collection-- > 0;)
    for (std::size_t i = collectionStart[collection + 1]; i-- > collectionStart[collection];)
      records_[--ranges_[slotOfRecord[i] * collectionCount_ + collection].first] = entries[i].record;
}

void RecordGroups::allocateSlots(std::size_t count) {
  lines_.assign(count * stride_ / sizeof(Line), Line{});
  mask_ = count - 1;
}

std::size_t RecordGroups::insert(std::uint64_t keyLo, std::uint64_t keyHi, std::uint64_t hash,
                                 std::vector<std::uint32_t>& slotOfRecord) {
  if ((keyCount_ + 1) * 3 > (mask_ + 1) * 2) grow(slotOfRecord);
  const PackedKey key{keyLo, keyHi};
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    char* s = slot(i);
    if (slotFree(s)) {
      storeKey(s, key);
      ++keyCount_;
      return i;
    }
    if (sameKey(keyAt(s), key)) return i;
  }
}

// Only when the estimate of distinct keys fell short: twice the slots, and the records placed
// so far follow their keys.
void RecordGroups::grow(std::vector<std::uint32_t>& slotOfRecord) {
  std::vector<Line> old;
  old.swap(lines_);
  const std::size_t oldSlots = mask_ + 1;
  allocateSlots(oldSlots * 2);
  const char* oldBase = reinterpret_cast<const char*>(old.data());
  std::vector<std::uint32_t> moved(oldSlots);
  for (std::size_t from = 0; from < oldSlots; ++from) {
    const char* s = oldBase + from * stride_;
    if (slotFree(s)) continue;
    std::size_t i = keyAt(s).hash() & mask_;
    while (!slotFree(slot(i))) i = (i + 1) & mask_;
    std::memcpy(slot(i), s, stride_);
    moved[from] = static_cast<std::uint32_t>(i);
  }
  for (std::uint32_t& s : slotOfRecord) s = moved[s];
}

std::size_t RecordGroups::findSlot(std::string_view key) const {
  if (keyCount_ == 0) return npos;
  const PackedKey packed = packKey(key);
  for (std::size_t i = packed.hash() & mask_;; i = (i + 1) & mask_) {
    const char* s = slot(i);
    if (slotFree(s)) return npos;
    if (sameKey(keyAt(s), packed)) return i;
  }
}

RecordGroups::Key RecordGroups::find(std::string_view key) const { return Key(*this, findSlot(key)); }

std::span<const Record* const> RecordGroups::Key::records(std::size_t collection) const {
  checkCollection(collection, groups_->collectionCount_);
  if (slot_ == npos) return {};
  const Range& r = groups_->ranges_[slot_ * groups_->collectionCount_ + collection];
  return {groups_->records_.data() + r.first, r.count};
}

double RecordGroups::Key::sum(std::size_t collection) const {
  checkCollection(collection, groups_->collectionCount_);
  return slot_ == npos ? 0.0 : sumAt(groups_->slot(slot_), collection);
}

namespace {
std::string cacheNameOf(const std::vector<std::string>& collections, const std::string& keyField,
                        const std::string& sumField) {
  std::string name = "groups";
  for (const auto& c : collections) name += "\x1f" + c;
  return name + "\x1e" + keyField + "\x1f" + sumField;
}
}  // namespace

GroupBy::GroupBy(std::string collection, std::string keyField, std::string sumField)
    : GroupBy(std::initializer_list<std::string>{std::move(collection)}, std::move(keyField), std::move(sumField)) {}

GroupBy::GroupBy(std::initializer_list<std::string> collections, std::string keyField, std::string sumField)
    : collections_(collections),
      keyField_(std::move(keyField)),
      sumField_(std::move(sumField)),
      cacheName_(cacheNameOf(collections_, keyField_, sumField_)) {
  if (collections_.empty() || collections_.size() > 8) throw std::logic_error("GroupBy: one to eight collections");
}

std::size_t GroupBy::collectionNames(std::string_view* out) const {
  for (std::size_t i = 0; i < collections_.size(); ++i) out[i] = collections_[i];
  return collections_.size();
}

std::shared_ptr<const RecordGroups> GroupBy::in(const RecordDatabase& database) const {
  std::array<std::string_view, 8> names;
  std::size_t count = collectionNames(names.data());
  return database.derived<RecordGroups>(cacheName_, std::span(names.data(), count), [&] { return build(database); });
}

const RecordGroups& GroupBy::current(const RecordDatabase& database) const {
  std::array<std::string_view, 8> names;
  std::size_t count = collectionNames(names.data());
  return database.derivedRef<RecordGroups>(cacheName_, std::span<const std::string_view>(names.data(), count),
                                           [&] { return build(database); });
}

RecordGroups GroupBy::build(const RecordDatabase& database) const {
  std::array<const Table*, 8> tables;
  for (std::size_t i = 0; i < collections_.size(); ++i) tables[i] = &database.table(collections_[i]);
  return RecordGroups(std::span(tables.data(), collections_.size()), keyField_, sumField_);
}

RecordGroups::Key GroupBy::find(const RecordDatabase& database, std::string_view key) const {
  return current(database).find(key);
}

std::vector<const Record*> GroupBy::records(const RecordDatabase& database, std::string_view key,
                                            std::size_t collection) const {
  auto found = current(database).records(key, collection);
  return {found.begin(), found.end()};
}

double GroupBy::sum(const RecordDatabase& database, std::string_view key, std::size_t collection) const {
  return current(database).sum(key, collection);
}

}  // namespace lodgera

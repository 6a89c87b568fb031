/*
 * Stores record fields compactly and reads collection documents straight into records. Member
 * names go into one table for the whole process and are known by numbers. Fields keeps one heap
 * block: a small header, then the values, then those numbers, and it grows by doubling. Record
 * adds a collection and an id to Fields. RecordDocumentReader extends JsonReader to fill records
 * member by member: it reuses the name numbers of the record before and hands the values to
 * Fields::adopt.
 */
#include "core/record.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

#include "core/json_reader.h"

namespace lodgera {

// ---- FieldNames ----

namespace {

// Names live in chunks that never move, so a reader finds a name without a lock while
// another thread adds one.
class NameTable {
 public:
  // 1024 names per chunk and 16384 chunks, so at most 16,777,216 names. chunks_ is a fixed array,
  // so a chunk, once made, keeps its strings at the same addresses.
  static constexpr std::uint32_t chunkBits = 10, chunkSize = 1u << chunkBits, chunkCount = 1u << 14;

  // Under the lock, a known name returns its number. A new name is copied into the next free slot:
  // number n lands in chunk n >> 10, slot n & 1023, so number 1500 goes to chunk 1, slot 476.
  std::uint32_t intern(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    // At the limit the call throws and no number is given out; numbers given out before stay
    // valid.
    if (count_ == chunkSize * chunkCount) throw std::length_error("too many distinct field names");
    auto& chunk = chunks_[count_ >> chunkBits];
    if (!chunk) chunk = std::make_unique<std::string[]>(chunkSize);
    std::string& stored = chunk[count_ & (chunkSize - 1)];
    stored.assign(name);
    // The map's key is a view of the stored copy, not of the argument, so it stays valid after the
    // caller's text is gone.
    ids_.emplace(std::string_view(stored), count_);
    return count_++;
  }

  // Reads without the lock; `id` must be a number that intern gave out, or the chunk may not
  // exist.
  const std::string& name(std::uint32_t id) const { return chunks_[id >> chunkBits][id & (chunkSize - 1)]; }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::uint32_t count_ = 0;
  std::unique_ptr<std::string[]> chunks_[chunkCount];
};

// Lives to the end of the process: records held by static objects may read names while
// other statics are destroyed.
NameTable& names() {
  // Made on first use and never deleted.
  static NameTable* table = new NameTable;
  return *table;
}

}  // namespace

std::uint32_t FieldNames::intern(std::string_view name) { return names().intern(name); }
const std::string& FieldNames::name(std::uint32_t id) { return names().name(id); }

// ---- Fields ----

Fields::Block* Fields::allocate(std::uint32_t capacity) {
  // One allocation holds the 8-byte header, `capacity` values of 16 bytes, then `capacity` 4-byte
  // numbers: capacity 4 takes 8 + 4 * 20 = 88 bytes. No value is constructed yet; size 0 marks
  // that none is live.
  void* memory = ::operator new(sizeof(Block) + capacity * (sizeof(Json) + sizeof(std::uint32_t)));
  auto* block = static_cast<Block*>(memory);
  block->size = 0;
  block->capacity = capacity;
  return block;
}

void Fields::release(Block* block) noexcept {
  if (!block) return;
  // Only the first `size` values were constructed; the numbers need no destruction.
  Json* values = reinterpret_cast<Json*>(block + 1);
  for (std::uint32_t i = 0; i < block->size; ++i) values[i].~Json();
  ::operator delete(block);
}

Fields::Fields(const Json& object) { assignFrom(object); }

// Each value is moved out, so the object keeps only moved-from values. An object that is empty, or
// a value that is not an object, leaves block_ null.
Fields::Fields(Json&& object) {
  auto* members = object.get_ptr<Json::object_t*>();
  if (!members || members->empty()) return;
  block_ = allocate(static_cast<std::uint32_t>(members->size()));
  // A JSON object holds each name once, so there are no repeats to look for.
  for (auto& [key, value] : *members) {
    keys()[block_->size] = FieldNames::intern(key);
    new (values() + block_->size) Json(std::move(value));
    ++block_->size;
  }
}

// Copies each value. The copying constructor calls it on an object that has no block yet.
void Fields::assignFrom(const Json& object) {
  const auto* members = object.get_ptr<const Json::object_t*>();
  if (!members || members->empty()) return;
  block_ = allocate(static_cast<std::uint32_t>(members->size()));
  for (const auto& [key, value] : *members) {
    keys()[block_->size] = FieldNames::intern(key);
    new (values() + block_->size) Json(value);
    ++block_->size;
  }
}

// The numbers are copied and the values moved, so the caller's buffer stays usable but holds
// moved-from values. The size is set only after every value is built.
Fields Fields::adopt(const std::uint32_t* keys, Json* values, std::size_t count) {
  Fields out;
  if (count == 0) return out;
  out.block_ = allocate(static_cast<std::uint32_t>(count));
  std::memcpy(out.keys(), keys, count * sizeof(std::uint32_t));
  for (std::size_t i = 0; i < count; ++i) new (out.values() + i) Json(std::move(values[i]));
  out.block_->size = static_cast<std::uint32_t>(count);
  return out;
}

// The capacity is the source's size, not its capacity. The size counts the values built so far, so
// when a copy throws, release destroys exactly those and the exception goes on.
Fields::Fields(const Fields& other) {
  if (other.empty()) return;
  block_ = allocate(other.block_->size);
  std::memcpy(keys(), other.keys(), other.size() * sizeof(std::uint32_t));
  try {
    for (; block_->size < other.block_->size; ++block_->size) new (values() + block_->size) Json(other.values()[block_->size]);
  } catch (...) {
    release(std::exchange(block_, nullptr));
    throw;
  }
}

// Copy, then swap: if copying throws, this object is unchanged; the old block goes with the copy's
// destructor.
Fields& Fields::operator=(const Fields& other) {
  if (this != &other) {
    Fields copy(other);
    std::swap(block_, copy.block_);
  }
  return *this;
}

// This object's own block is released before it takes over the other's; the other is left with no
// members.
Fields& Fields::operator=(Fields&& other) noexcept {
  if (this != &other) {
    release(block_);
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

Fields::~Fields() { release(block_); }

// A linear walk that compares names as text and returns the first match, or -1 when there is none.
std::ptrdiff_t Fields::indexOf(std::string_view key) const {
  const std::size_t n = size();
  for (std::size_t i = 0; i < n; ++i)
    if (sameShortText(FieldNames::name(keys()[i]), key)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

Fields::iterator Fields::find(std::string_view key) {
  auto i = indexOf(key);
  return i < 0 ? end() : iterator(this, static_cast<std::uint32_t>(i));
}

Fields::const_iterator Fields::find(std::string_view key) const {
  auto i = indexOf(key);
  return i < 0 ? end() : const_iterator(this, static_cast<std::uint32_t>(i));
}

const Json* Fields::get(std::string_view key) const {
  auto i = indexOf(key);
  return i < 0 ? nullptr : &values()[i];
}

// A full block, or no block, is replaced by one of twice the capacity, starting at 4: 4, 8, 16.
// The values move over and the numbers are copied to their new place after the larger value area,
// because their offset depends on the capacity. References to values in the old block are no
// longer valid after this.
Json& Fields::append(std::uint32_t key, Json value) {
  if (!block_ || block_->size == block_->capacity) {
    std::uint32_t capacity = block_ ? block_->capacity * 2 : 4;
    Block* grown = allocate(capacity);
    if (block_) {
      Json* from = values();
      Json* to = reinterpret_cast<Json*>(grown + 1);
      for (std::uint32_t i = 0; i < block_->size; ++i) {
        new (to + i) Json(std::move(from[i]));
        from[i].~Json();
      }
      // keys() still points into the old block here, because block_ is only replaced below.
      std::memcpy(reinterpret_cast<std::uint32_t*>(to + capacity), keys(), block_->size * sizeof(std::uint32_t));
      grown->size = block_->size;
      ::operator delete(block_);
    }
    block_ = grown;
  }
  const std::uint32_t i = block_->size;
  new (values() + i) Json(std::move(value));
  keys()[i] = key;
  ++block_->size;
  return values()[i];
}

// An absent key is interned and added as null at the end, and the call returns a reference to that
// new value.
Json& Fields::operator[](std::string_view key) {
  auto i = indexOf(key);
  if (i >= 0) return values()[i];
  return append(FieldNames::intern(key), nullptr);
}

// Later members shift down one place, so the order is kept: erasing "b" from a, b, c moves c into
// b's slot and destroys the last slot.
std::size_t Fields::erase(std::string_view key) {
  auto found = indexOf(key);
  if (found < 0) return 0;
  const auto i = static_cast<std::uint32_t>(found);
  Json* v = values();
  std::uint32_t* k = keys();
  for (std::uint32_t j = i; j + 1 < block_->size; ++j) {
    v[j] = std::move(v[j + 1]);
    k[j] = k[j + 1];
  }
  v[block_->size - 1].~Json();
  --block_->size;
  return 1;
}

// Names are looked up from their numbers and the order of the members is kept.
Json Fields::toJson() const {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) members.emplace_back(FieldNames::name(keys()[i]), values()[i]);
  return out;
}

std::string Fields::dump() const { return toJson().dump(); }

// Compares number and value place by place, so the same members in a different order count as
// unequal.
bool operator==(const Fields& a, const Fields& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.keyAt(i) != b.keyAt(i) || a.valueAt(i) != b.valueAt(i)) return false;
  return true;
}

void to_json(Json& out, const Fields& fields) { out = fields.toJson(); }

std::ostream& operator<<(std::ostream& out, const Fields& fields) { return out << fields.dump(); }

// ---- Record ----

const Json& nullJson() {
  static const Json value = nullptr;
  return value;
}

// An absent field gives the shared null, never a new value.
const Json& Record::value(std::string_view key) const {
  const Json* found = fields.get(key);
  return found ? *found : nullJson();
}

// An existing key is replaced in place; a new one goes at the end.
void Record::set(std::string_view key, Json value) { fields[key] = std::move(value); }

// The id goes first as text. A field that is itself named "id" is skipped, so the output holds a
// single "id".
Json Record::toJson() const {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(fields.size() + 1);
  members.emplace_back("id", id);
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (it.key() == "id") continue;
    members.emplace_back(it.key(), it.value());
  }
  return out;
}

// "id" is taken out of the object before the fields are built, so it lives only in record.id, as
// text: 42 becomes "42" and null becomes "".
std::optional<Record> Record::fromJson(const std::string& collection, Json&& object) {
  if (!object.is_object()) return std::nullopt;
  Record record;
  record.collection = collection;
  auto idIt = object.find("id");
  if (idIt != object.end()) {
    record.id = valueText(*idIt);
    object.erase(idIt);
  }
  record.fields = Fields(std::move(object));
  return record;
}

// ---- Reading a collection document ----

namespace {

// Reads the array of records without building a JSON tree for it: each member goes straight
// into the record being read, and the names of the members are matched against those of the
// record before, which in a stored document come in the same order.
class RecordDocumentReader : public JsonReader {
 public:
  // Only a reference to the collection name is kept, so that string must outlive the reader.
  RecordDocumentReader(std::string_view text, const std::string& collection)
      : JsonReader(text), collection_(collection) {}

  // A text that does not start with '[' after spaces gives true and no records. An array is
  // checked to its end; any error returns false, possibly after some records were already added to
  // `out`.
  bool read(std::vector<Record>& out) {
    skipSpace();
    if (p_ >= end_ || *p_ != '[') {
      // Not an array: the collection starts empty, valid or not.
      return true;
    }
    ++p_;
    skipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return atEnd();
    }
    while (true) {
      skipSpace();
      if (p_ < end_ && *p_ == '{') {
        if (!readRecord(out)) return false;
      } else {
        Json skipped;  // elements that are not objects are checked, then left out
        // Depth 1 stands for the array around the element.
        if (!parseValue(skipped, 1)) return false;
      }
      skipSpace();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return atEnd();
      }
      return false;
    }
  }

 private:
  bool atEnd() {
    skipSpace();
    return p_ == end_;
  }

  // The number of member name `name`, the `position`th of its record.
  std::uint32_t keyNumber(std::string_view name, std::size_t position) {
    if (position < previous_.size()) {
      std::uint32_t guess = previous_[position];
      if (sameShortText(FieldNames::name(guess), name)) return guess;
    }
    return FieldNames::intern(name);
  }

  // keys_ and values_ are reused from record to record. values_ grows eight slots at a time, and
  // this record uses only its first `count` slots, which adopt leaves moved-from.
  bool readRecord(std::vector<Record>& out) {
    ++p_;
    keys_.clear();
    std::size_t count = 0;
    std::string id;
    bool followsPrevious = true;  // every name so far came in the order of the record before
    skipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
    } else {
      while (true) {
        skipSpace();
        std::string_view name;
        if (p_ >= end_ || *p_ != '"' || !parseName(name, key_)) return false;
        skipSpace();
        if (p_ >= end_ || *p_ != ':') return false;
        ++p_;
        skipSpace();
        // The id is matched by its text and never takes a place in keys_.
        if (sameShortText(name, "id")) {
          Json value;
          if (!parseValue(value, 2)) return false;
          id = valueText(value);  // a repeated id counts with its last value
        } else {
          // Here count equals keys_.size().
          if (values_.size() <= count) values_.resize(count + 8);
          Json& value = values_[count];
          if (!parseMemberValue(value)) return false;
          const std::size_t position = keys_.size();
          std::uint32_t key = keyNumber(name, position);
          bool repeat = false;
          // While every number so far matched the record before at the same place, a match at this
          // place cannot repeat an earlier name, because previous_ holds no repeats; the search
          // runs only once the order differs.
          if (!(followsPrevious && position < previous_.size() && previous_[position] == key)) {
            followsPrevious = false;
            // A repeated name keeps its first place and takes the last value.
            for (std::size_t i = 0; i < keys_.size(); ++i)
              if (keys_[i] == key) {
                // The slot at `count` is left moved-from and is filled again by the next member,
                // since count does not advance.
                values_[i] = std::move(value);
                repeat = true;
                break;
              }
          }
          if (!repeat) {
            keys_.push_back(key);
            ++count;
          }
        }
        skipSpace();
        if (p_ >= end_) return false;
        if (*p_ == ',') {
          ++p_;
          continue;
        }
        if (*p_ == '}') {
          ++p_;
          break;
        }
        return false;
      }
    }
    // A record is only added once its closing brace has been read; a failure partway through adds
    // nothing for it.
    Record& record = out.emplace_back();
    record.collection = collection_;
    record.id = std::move(id);
    record.fields = Fields::adopt(keys_.data(), values_.data(), count);
    // This record's names become the guide for the next record; the old guide's storage is cleared
    // and reused as keys_.
    previous_.swap(keys_);
    return true;
  }

  // Field values are nearly always scalars: texts and numbers are read in place.
  bool parseMemberValue(Json& out) {
    if (p_ >= end_) return false;
    if (*p_ == '"') {
      const char* start = p_ + 1;
      const char* stop = plainTextEnd(start, end_);
      if (stop < end_ && *stop == '"') {  // no escapes: made in one step, at its exact size
        out = std::string(start, stop);
        p_ = stop + 1;
        return true;
      }
      std::string text;
      if (!parseString(text)) return false;
      out = std::move(text);
      return true;
    }
    return parseValue(out, 2);
  }

  const std::string& collection_;
  std::string key_;
  std::vector<std::uint32_t> keys_, previous_;
  std::vector<Json> values_;
};

}  // namespace

// Records come back only when the whole read succeeds; on failure any records already read are
// dropped.
std::optional<std::vector<Record>> parseRecordDocument(std::string_view text, const std::string& collection) {
  std::vector<Record> records;
  RecordDocumentReader reader(text, collection);
  if (!reader.read(records)) return std::nullopt;
  return records;
}

}  // namespace lodgera

#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"

namespace lodgera {

class RecordDatabase;
class Table;

// The records of one or more collections grouped by the text of a field they share, such as
// the charges and the payments of each booking. For every key there is one group per
// collection (numbered from 0 in the order the tables were given), holding that collection's
// records in table order and the sum of one numeric field over them.
//
// The key text is the field's valueText: a stored number 7 joins the key "7", a missing or
// null field the key "". Built in one pass over the tables and never changed afterwards.
class RecordGroups {
 public:
  // Groups the records of each table by `keyField`. When `sumField` is not empty, its values
  // are added up per group with numberFromValue (missing or malformed values count 0).
  // Record pointers and key texts refer into the tables: they must outlive this object and
  // not change while it is used.
  RecordGroups(std::span<const Table* const> tables, std::string_view keyField, std::string_view sumField = {});
  RecordGroups(const Table& table, std::string_view keyField, std::string_view sumField = {});

  // One key's groups in every collection, found with a single look-up. Valid while the
  // RecordGroups it came from is. A collection number beyond the tables given throws
  // std::logic_error.
  class Key {
   public:
    // That collection's records with this key, in table order; empty when there are none.
    std::span<const Record* const> records(std::size_t collection = 0) const;
    // Their sum, added in table order as a plain scan would add them; 0 when there are none,
    // and always 0 when no sum field was named.
    double sum(std::size_t collection = 0) const;

   private:
    friend class RecordGroups;
    Key(const RecordGroups& groups, std::size_t slot) : groups_(&groups), slot_(slot) {}
    const RecordGroups* groups_;
    std::size_t slot_;  // npos when no record has the key
  };
  Key find(std::string_view key) const;
  std::span<const Record* const> records(std::string_view key, std::size_t collection = 0) const {
    return find(key).records(collection);
  }
  double sum(std::string_view key, std::size_t collection = 0) const { return find(key).sum(collection); }

  // How many distinct key texts the tables hold.
  std::size_t size() const { return keyCount_; }
  // How many tables were grouped.
  std::size_t collectionCount() const { return collectionCount_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // A slot is a key's text (16 bytes) followed by its sums, one per collection, padded to a
  // multiple of 32 bytes: with one or two collections the text that confirms a look-up and
  // the sums it asks for share half a cache line, so summing a record id's children costs one
  // miss. The text is up to 15 characters in place, the last of the 16 bytes holding the
  // length plus one (0: a free slot); a longer text is a pointer to the record's stored text
  // or to ownedKeys_, with 0xFF in that byte.
  struct alignas(32) Line {
    unsigned char bytes[32];
  };
  struct Range {
    std::uint32_t first = 0;  // into records_
    std::uint32_t count = 0;
  };
  char* slot(std::size_t i) { return reinterpret_cast<char*>(lines_.data()) + i * stride_; }
  const char* slot(std::size_t i) const { return reinterpret_cast<const char*>(lines_.data()) + i * stride_; }
  void allocateSlots(std::size_t count);
  std::size_t findSlot(std::string_view key) const;
  std::size_t insert(std::uint64_t keyLo, std::uint64_t keyHi, std::uint64_t hash,
                     std::vector<std::uint32_t>& slotOfRecord);
  void grow(std::vector<std::uint32_t>& slotOfRecord);

  std::size_t collectionCount_ = 0;
  std::size_t stride_ = 0;  // bytes per slot
  std::deque<std::string> ownedKeys_;  // long texts of keys not stored as text
  // Open addressing with linear probing, at most two thirds full; the home slot is the low
  // bits of the key's hash.
  std::vector<Line> lines_;
  std::size_t mask_ = 0;
  std::size_t keyCount_ = 0;
  std::vector<Range> ranges_;           // per slot and collection
  std::vector<const Record*> records_;  // range by range, each in table order
};

// "Records of collections C… grouped by the text of field F, summing field V", named once by
// the code that asks (the cache name is made here, so a look-up builds no text). The groups
// are kept on the database and rebuilt on the first look-up after one of the collections
// changes. One grouping serves records and sums from a single pass; naming several
// collections that share the key lets one look-up answer for all of them.
class GroupBy {
 public:
  GroupBy(std::string collection, std::string keyField, std::string sumField = {});
  // One to eight collections; otherwise throws std::logic_error.
  GroupBy(std::initializer_list<std::string> collections, std::string keyField, std::string sumField = {});

  // The groups of the collections as they are now. Neither the object nor its Record pointers
  // may be used once one of the collections has changed: ask again then.
  std::shared_ptr<const RecordGroups> in(const RecordDatabase& database) const;
  // One key's groups in every collection; to be used at once, before anything changes.
  RecordGroups::Key find(const RecordDatabase& database, std::string_view key) const;
  // Children by parent: that collection's records whose key text is `key`, in table order (empty
  // when none). Pointers stay valid until that collection next changes.
  std::vector<const Record*> records(const RecordDatabase& database, std::string_view key,
                                     std::size_t collection = 0) const;
  // Sum by key: the sum field added up over those records (0 when none).
  double sum(const RecordDatabase& database, std::string_view key, std::size_t collection = 0) const;

 private:
  // Used at once and never kept: see RecordDatabase::derivedRef.
  const RecordGroups& current(const RecordDatabase& database) const;
  RecordGroups build(const RecordDatabase& database) const;
  std::size_t collectionNames(std::string_view* out) const;

  std::vector<std::string> collections_;
  std::string keyField_;
  std::string sumField_;
  std::string cacheName_;
};

}  // namespace lodgera

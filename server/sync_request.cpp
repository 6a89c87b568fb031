/*
 * Reads a sync request body in one streaming pass: nlohmann::json's SAX parser calls Reader's
 * event methods, which track nesting on a stack of levels and remember which member the next value
 * belongs to. Scalars go into one Value slot per member the operation reads; texts over their
 * member's bound, and texts of members that are not read, are dropped as they arrive. For a push,
 * each item object is checked when it closes and is either appended to the kept items or causes
 * the whole list to be dropped. finish() then builds the SyncRequest and decides whether it is
 * complete.
 */
#include "sync_request.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace lodgera {
namespace {

// A real account key is 43 characters; a longer text cannot be one and is not kept.
constexpr std::size_t kMaxAccountLength = 1024;

// One member's value, as far as the checks need it. A text longer than its member allows, an
// array or an object is only remembered as the wrong kind.
struct Value {
  // absent means the member never appeared; floating and other only mark a value of the wrong
  // type, whose content is not kept.
  enum class Kind { absent, null, boolean, integer, unsignedInteger, floating, text, other };
  Value() = default;
  explicit Value(Kind k) : kind(k) {}
  Kind kind = Kind::absent;
  bool flag = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  std::string text;
};

// Empty text fails too, so a member given as "" counts as missing.
bool isText(const Value& value, std::size_t maxLength) {
  return value.kind == Value::Kind::text && !value.text.empty() && value.text.size() <= maxLength;
}

// Absent or null reads as false.
std::optional<bool> flagOf(const Value& value) {
  if (value.kind == Value::Kind::absent || value.kind == Value::Kind::null) return false;
  if (value.kind == Value::Kind::boolean) return value.flag;
  return std::nullopt;
}

// A number above INT64_MAX, such as 9223372036854775808, arrives through number_unsigned and is
// refused here rather than wrapping to a negative value.
std::optional<std::int64_t> wholeNumberOf(const Value& value) {
  if (value.kind == Value::Kind::unsignedInteger) {
    if (value.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value.unsignedInteger);
  }
  if (value.kind == Value::Kind::integer) return value.integer;
  return std::nullopt;
}

// The members of the body and of a pushed item that the service reads.
enum class Member { other, account, app, salt, verifier, reset, since, items, tag, rev, deleted, blob };

// nlohmann::json's SAX events, turned straight into a SyncRequest. Each array or object is one
// level on `levels_`; a level the service does not read is only counted.
class Reader {
 public:
  Reader(SyncOperation operation, std::size_t maxDepth) : operation_(operation), maxDepth_(maxDepth) {}

  bool null() { return scalar(Value{Value::Kind::null}); }
  bool boolean(bool flag) {
    Value value{Value::Kind::boolean};
    value.flag = flag;
    return scalar(std::move(value));
  }
  bool number_integer(std::int64_t number) {
    Value value{Value::Kind::integer};
    value.integer = number;
    return scalar(std::move(value));
  }
  bool number_unsigned(std::uint64_t number) {
    Value value{Value::Kind::unsignedInteger};
    value.unsignedInteger = number;
    return scalar(std::move(value));
  }
  bool number_float(double, const std::string&) { return scalar(Value{Value::Kind::floating}); }
  bool string(std::string& text) {
    Value value{Value::Kind::text};
    // maxLengthOf is 0 for members that are not read, so any non-empty text of such a member is
    // turned into other and freed at once.
    if (text.size() <= maxLengthOf(currentMember())) {
      value.text = std::move(text);
    } else {
      value.kind = Value::Kind::other;
    }
    return scalar(std::move(value));
  }
  // Returning false stops sax_parse, so readSyncRequest yields nothing.
  bool binary(nlohmann::json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Keys inside an items array or a skipped level change neither member, so a key nested in a
  // skipped object cannot redirect a later value of the body or the item.
  bool key(std::string& name) {
    if (levels_.empty()) return false;
    if (levels_.back() == Level::body) bodyMember_ = bodyMemberNamed(name);
    if (levels_.back() == Level::item) itemMember_ = itemMemberNamed(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The request, once the whole body was read.
  SyncRequest finish() {
    SyncRequest request;
    // The account is kept even when the rest is incomplete, so it can be looked up before an
    // incomplete request is refused.
    if (account_.kind == Value::Kind::text) request.account = std::move(account_.text);
    // Every operation needs a valid app; the checks below only narrow this further.
    bool complete = isText(app_, kMaxAppLength);
    request.app = std::move(app_.text);
    switch (operation_) {
      case SyncOperation::state:
        break;
      case SyncOperation::init: {
        const std::optional<bool> reset = flagOf(reset_);
        complete = complete && isText(salt_, kMaxSaltLength) && isText(verifier_, kMaxVerifierLength) &&
                   reset.has_value();
        request.salt = std::move(salt_.text);
        request.verifier = std::move(verifier_.text);
        request.reset = reset.value_or(false);
        break;
      }
      case SyncOperation::pull: {
        // since absent or null means 0; a float, text or too large number makes the request
        // incomplete.
        std::optional<std::int64_t> since = 0;
        if (since_.kind != Value::Kind::absent && since_.kind != Value::Kind::null) since = wholeNumberOf(since_);
        complete = complete && since.has_value();
        request.since = since.value_or(0);
        break;
      }
      case SyncOperation::push:
        // itemsGood_ is false when "items" never appeared, so a push without it is incomplete,
        // while "items": [] is complete with no items.
        complete = complete && itemsGood_;
        request.items = std::move(items_);
        break;
    }
    request.complete = complete;
    return request;
  }

 private:
  enum class Level { body, items, item, skipped };

  // Names the operation does not read map to other; for example "salt" in a pull body is never
  // kept.
  Member bodyMemberNamed(const std::string& name) const {
    if (name == "account") return Member::account;
    if (name == "app") return Member::app;
    switch (operation_) {
      case SyncOperation::state:
        break;
      case SyncOperation::init:
        if (name == "salt") return Member::salt;
        if (name == "verifier") return Member::verifier;
        if (name == "reset") return Member::reset;
        break;
      case SyncOperation::pull:
        if (name == "since") return Member::since;
        break;
      case SyncOperation::push:
        if (name == "items") return Member::items;
        break;
    }
    return Member::other;
  }

  static Member itemMemberNamed(const std::string& name) {
    if (name == "k") return Member::tag;
    if (name == "rev") return Member::rev;
    if (name == "del") return Member::deleted;
    if (name == "blob") return Member::blob;
    return Member::other;
  }

  // The member whose value comes next, if the service reads it.
  Member currentMember() const {
    if (levels_.empty()) return Member::other;
    if (levels_.back() == Level::body) return bodyMember_;
    if (levels_.back() == Level::item) return itemMember_;
    return Member::other;
  }

  static std::size_t maxLengthOf(Member member) {
    switch (member) {
      case Member::account: return kMaxAccountLength;
      case Member::app: return kMaxAppLength;
      case Member::salt: return kMaxSaltLength;
      case Member::verifier: return kMaxVerifierLength;
      case Member::tag: return kMaxTagLength;
      // Blob texts are kept at any length.
      case Member::blob: return std::numeric_limits<std::size_t>::max();
      default: return 0;  // not kept
    }
  }

  Value* slotOf(Member member) {
    switch (member) {
      case Member::account: return &account_;
      case Member::app: return &app_;
      case Member::salt: return &salt_;
      case Member::verifier: return &verifier_;
      case Member::reset: return &reset_;
      case Member::since: return &since_;
      case Member::tag: return &tag_;
      case Member::rev: return &rev_;
      case Member::deleted: return &deleted_;
      case Member::blob: return &blob_;
      default: return nullptr;
    }
  }

  // A value that is not an array or object.
  bool scalar(Value value) {
    // A body that is a bare scalar, such as 5, fails the parse.
    if (levels_.empty()) return false;  // the body itself must be an object
    switch (levels_.back()) {
      case Level::body:
        // A scalar as the "items" value clears earlier items and marks the push incomplete.
        if (bodyMember_ == Member::items) {
          startItems(false);
        } else if (Value* slot = slotOf(bodyMember_)) {
          *slot = std::move(value);  // a repeated member: the last one counts
        }
        break;
      case Level::item:
        if (Value* slot = slotOf(itemMember_)) *slot = std::move(value);
        break;
      case Level::items:
        dropItems();  // an item that is not an object
        break;
      case Level::skipped:
        break;
    }
    return true;
  }

  bool open(bool object) {
    // The stack size is the current depth: with maxDepth_ 3 the body, the items array and an item
    // fit, and an object inside an item member would stop reading.
    if (levels_.size() >= maxDepth_) return false;
    if (levels_.empty()) {
      if (!object) return false;
      levels_.push_back(Level::body);
      return true;
    }
    Level level = Level::skipped;
    switch (levels_.back()) {
      case Level::body:
        // An "items" object rather than an array marks the push incomplete; its level stays
        // skipped, so its contents are only counted.
        if (bodyMember_ == Member::items) {
          startItems(!object);
          if (!object) level = Level::items;
        } else if (Value* slot = slotOf(bodyMember_)) {
          *slot = Value{Value::Kind::other};
        }
        break;
      case Level::items:
        if (object) {
          level = Level::item;
          // Clearing the slots keeps one item's members from leaking into the next; a second item
          // without "del" reads as false rather than the first item's value.
          tag_ = rev_ = deleted_ = blob_ = Value{};
        } else {
          // A nested array in place of an item refuses the whole push.
          dropItems();
        }
        break;
      case Level::item:
        // An array or object as an item member becomes the wrong kind, so finishItem drops the
        // push.
        if (Value* slot = slotOf(itemMember_)) *slot = Value{Value::Kind::other};
        break;
      case Level::skipped:
        break;
    }
    levels_.push_back(level);
    return true;
  }

  bool close() {
    if (levels_.empty()) return false;
    const Level level = levels_.back();
    levels_.pop_back();
    // An item is checked only at its end_object, once all its members were seen.
    if (level == Level::item) finishItem();
    return true;
  }

  // A new "items" member; only an array of good items makes a push complete.
  void startItems(bool isArray) {
    items_.clear();
    itemsGood_ = isArray;
  }

  // The push is refused whatever else comes: what was kept is freed and no more is kept.
  void dropItems() {
    itemsGood_ = false;
    std::vector<StoredItem>().swap(items_);
  }

  void finishItem() {
    // After a drop, later items are neither checked nor kept, so memory stays small.
    if (!itemsGood_) return;
    const std::optional<std::int64_t> rev = wholeNumberOf(rev_);
    const std::optional<bool> deleted = flagOf(deleted_);
    // Unlike the tag, an empty blob text is accepted.
    if (!isText(tag_, kMaxTagLength) || !rev || !deleted || blob_.kind != Value::Kind::text) {
      dropItems();
      return;
    }
    StoredItem item;
    item.tag = std::move(tag_.text);
    item.rev = *rev;
    item.deleted = *deleted;
    item.blob = std::move(blob_.text);
    items_.push_back(std::move(item));
  }

  SyncOperation operation_;
  std::size_t maxDepth_;
  // One entry per open array or object, innermost last.
  std::vector<Level> levels_;
  Member bodyMember_ = Member::other;
  Member itemMember_ = Member::other;
  Value account_, app_, salt_, verifier_, reset_, since_;
  Value tag_, rev_, deleted_, blob_;
  // True only while an "items" array is open or closed with every item good.
  bool itemsGood_ = false;
  std::vector<StoredItem> items_;
};

}  // namespace

// Matching is exact and case-sensitive.
std::optional<SyncOperation> syncOperationNamed(std::string_view name) {
  if (name == "state") return SyncOperation::state;
  if (name == "init") return SyncOperation::init;
  if (name == "pull") return SyncOperation::pull;
  if (name == "push") return SyncOperation::push;
  return std::nullopt;
}

std::optional<SyncRequest> readSyncRequest(SyncOperation operation, std::string_view body, std::size_t maxDepth) {
  Reader reader(operation, maxDepth);
  // sax_parse fails on malformed JSON or on any handler returning false, so finish only runs after
  // a whole body was read.
  if (!nlohmann::json::sax_parse(body.begin(), body.end(), &reader)) return std::nullopt;
  return reader.finish();
}

}  // namespace lodgera

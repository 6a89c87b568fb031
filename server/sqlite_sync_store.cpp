/*
 * Keeps the sync store in one SQLite file. The constructor restricts the file's permissions, opens
 * it in WAL mode with full syncs and foreign keys, and then creates or migrates the schema. Every
 * query method locks mutex_ and runs its SQL through the Statement and Transaction wrappers; these
 * turn SQLite errors into runtime_error and roll back any transaction left uncommitted. Accounts
 * carry counters of their items and bytes, which init and push change in the same transaction as
 * the items, so quota checks need no recount. Push numbers the accepted items with consecutive seq
 * values recorded in spaces.last_seq, and pull pages through items in that order.
 */
#include "sqlite_sync_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "account_keys.h"
#include "sync/crypto.h"

namespace lodgera {
namespace {

// The message uses SQLite's last error on db; a null db means sqlite3_open_v2 could not even
// allocate a handle. Being noreturn lets step end without a return after calling it.
[[noreturn]] void fail(sqlite3* db, const char* what) {
  throw std::runtime_error(std::string("sqlite: ") + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Runs fixed SQL with no parameters or result rows, which may hold several semicolon-separated
// statements, as kSchema does. The failing SQL text becomes part of the error.
void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

// One prepared statement; every value from outside is bound, never spliced into the SQL.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call. The
  // explicit length keeps any NUL inside the text.
  Statement& bind(int index, std::string_view text) {
    // An empty view may have no data at all, which SQLite would store as NULL.
    check(sqlite3_bind_text64(stmt_, index, text.empty() ? "" : text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  // nullopt binds SQL NULL, which optionalInteger reads back as nullopt.
  Statement& bind(int index, std::optional<std::int64_t> value) {
    check(value ? sqlite3_bind_int64(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
    return *this;
  }
  Statement& bindBlob(int index, ByteView bytes) {
    check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is ready.
  bool step() {
    // SQLITE_BUSY left over after the busy timeout, or any other error, throws, so callers only
    // ever see "row" or "done".
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
  }
  // Ready to run again with new values.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::optional<std::int64_t> optionalInteger(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return integer(column);
  }
  // The length of a text column in bytes.
  std::size_t bytes(int column) const { return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)); }
  std::string text(int column) const {
    // A NULL column gives a null pointer and an empty string. The byte count is read after the
    // text pointer, the order SQLite needs for the length to match the converted text.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  Bytes blob(int column) const {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    return p ? Bytes(p, p + sqlite3_column_bytes(stmt_, column)) : Bytes();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_, "bind");
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// All of one request's reads and writes, committed together or not at all. A writer takes the
// write lock up front so it never fails half-way on a lock held by another process.
class Transaction {
 public:
  enum Mode { read, write };
  // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout. Plain BEGIN
  // locks nothing until the first read, and in WAL mode its reads then share one snapshot.
  Transaction(sqlite3* db, Mode mode) : db_(db) { exec(db_, mode == write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    // Every early return before commit rolls back here. ROLLBACK's result is ignored because a
    // destructor must not throw.
    if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    // If COMMIT throws, committed_ stays false and the destructor still rolls back.
    exec(db_, "COMMIT");
    committed_ = true;
  }

 private:
  sqlite3* db_;
  bool committed_ = false;
};

// Version 1 is the schema before it was numbered: accounts held only their key hash.
constexpr int kSchemaVersion = 2;

// Builds the current schema from nothing. Items are removed with their space, and spaces with
// their account. items_by_seq serves pull's range scan on seq within one space.
constexpr const char* kSchema = R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  key_hash BLOB NOT NULL UNIQUE,
  created_ms INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  revoked INTEGER NOT NULL DEFAULT 0,
  max_items INTEGER,
  max_bytes INTEGER,
  max_rpm INTEGER,
  item_count INTEGER NOT NULL DEFAULT 0,
  item_bytes INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE spaces (
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  app TEXT NOT NULL,
  salt TEXT NOT NULL,
  verifier TEXT NOT NULL,
  last_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account, app)
);
CREATE TABLE items (
  account INTEGER NOT NULL,
  app TEXT NOT NULL,
  tag TEXT NOT NULL,
  rev INTEGER NOT NULL,
  deleted INTEGER NOT NULL,
  blob TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (account, app, tag),
  FOREIGN KEY (account, app) REFERENCES spaces(account, app) ON DELETE CASCADE
);
CREATE INDEX items_by_seq ON items(account, app, seq);
)sql";

// From version 1: names, revocation, limits, and each account's holdings counted once from its
// items (kept up to date by every push from then on).
constexpr const char* kMigrateFrom1 = R"sql(
ALTER TABLE accounts ADD COLUMN name TEXT NOT NULL DEFAULT '';
ALTER TABLE accounts ADD COLUMN revoked INTEGER NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN max_items INTEGER;
ALTER TABLE accounts ADD COLUMN max_bytes INTEGER;
ALTER TABLE accounts ADD COLUMN max_rpm INTEGER;
ALTER TABLE accounts ADD COLUMN item_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN item_bytes INTEGER NOT NULL DEFAULT 0;
UPDATE accounts SET
  item_count = (SELECT count(*) FROM items WHERE items.account = accounts.id),
  item_bytes = (SELECT coalesce(sum(length(CAST(tag AS BLOB)) + length(CAST(blob AS BLOB))), 0)
                FROM items WHERE items.account = accounts.id);
)sql";

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool tableExists(sqlite3* db, const char* name) {
  Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  s.bind(1, std::string_view(name));
  return s.step();
}

// Creates the schema, or brings an older one up to date, in one transaction: a service and an
// admin command starting together do it once.
void prepareSchema(sqlite3* db) {
  Transaction tx(db, Transaction::write);
  // Version detection: a schema_version row gives the number; accounts without schema_version
  // means 1; an empty database means 0.
  int version = 0;
  if (tableExists(db, "schema_version")) {
    Statement s(db, "SELECT version FROM schema_version");
    if (s.step()) version = static_cast<int>(s.integer(0));
  } else if (tableExists(db, "accounts")) {
    version = 1;
  }
  if (version > kSchemaVersion) {
    throw std::runtime_error("the database was written by a newer lodgera-sync-server (schema " +
                             std::to_string(version) + ")");
  }
  // Returning without commit rolls back a transaction that changed nothing.
  if (version == kSchemaVersion) return;
  // Version 0 gets the full current schema directly, and version 1 gets only its migration.
  if (version == 0) exec(db, kSchema);
  if (version == 1) exec(db, kMigrateFrom1);
  // schema_version is rewritten to hold exactly one row, so the SELECT above reads the only value.
  exec(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  exec(db, "DELETE FROM schema_version");
  Statement s(db, "INSERT INTO schema_version (version) VALUES (?1)");
  s.bind(1, std::int64_t{kSchemaVersion}).step();
  tx.commit();
}

// Also serves as the existence check for a space: nullopt means init has never created this
// account and app.
std::optional<std::int64_t> lastSeq(sqlite3* db, std::int64_t account, std::string_view app) {
  Statement s(db, "SELECT last_seq FROM spaces WHERE account = ?1 AND app = ?2");
  s.bind(1, account).bind(2, app);
  if (!s.step()) return std::nullopt;
  return s.integer(0);
}

}  // namespace

// A missing folder is created with owner-only access, and an existing folder keeps its
// permissions. Only a failure to create throws. For example, folder /srv/data yields
// /srv/data/sync.db.
std::filesystem::path SqliteSyncStore::fileInDataFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder)) {
    std::filesystem::create_directories(folder, error);
    if (error) throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
  }
  return folder / "sync.db";
}

SqliteSyncStore::SqliteSyncStore(const std::filesystem::path& file) {
  // Salts and verifiers allow password guessing offline: the database is the service's alone.
  // SQLite gives its -wal and -shm files the database file's permissions.
  if (const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  // Files an earlier release left readable to others are closed up too.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    // A -wal or -shm file that does not exist only sets ignored, which is never read.
    std::error_code ignored;
    std::filesystem::permissions(file.string() + suffix,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
  }
  // SQLITE_OPEN_NOMUTEX drops SQLite's per-connection locking; mutex_ serialises every use of db_
  // instead.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, and that handle still has to be
    // closed.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + file.string() + ": " + message);
  }
  // A throwing constructor never reaches the destructor, so db_ is closed in the catch.
  try {
    // An admin command may write while the service runs; wait for it instead of failing.
    sqlite3_busy_timeout(db_, 5000);
    // WAL lets a pull read its snapshot while another process holds the write lock.
    exec(db_, "PRAGMA journal_mode = WAL");
    // The device drops what the service acknowledged: each commit reaches the disk first.
    exec(db_, "PRAGMA synchronous = FULL");
    exec(db_, "PRAGMA foreign_keys = ON");
    prepareSchema(db_);
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

SqliteSyncStore::~SqliteSyncStore() { sqlite3_close(db_); }

// The plain key is returned once and only its hash is stored. The new id is the last inserted
// rowid, read before commit while mutex_ still keeps other calls off this connection.
IssuedKey SqliteSyncStore::addAccount(std::string_view name, const AccountLimits& limits) {
  const std::string key = newAccountKey();
  std::lock_guard lock(mutex_);
  Transaction tx(db_, Transaction::write);
  Statement s(db_,
              "INSERT INTO accounts (key_hash, created_ms, name, max_items, max_bytes, max_rpm) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  s.bindBlob(1, accountKeyHash(key)).bind(2, nowMs()).bind(3, name);
  s.bind(4, limits.items).bind(5, limits.bytes).bind(6, limits.requestsPerMinute).step();
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  tx.commit();
  return {id, key};
}

// Runs as a single statement without an explicit transaction, so it reads one consistent view on
// its own.
std::vector<AccountInfo> SqliteSyncStore::listAccounts() {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "SELECT id, name, created_ms, revoked, max_items, max_bytes, max_rpm, item_count, item_bytes "
              "FROM accounts ORDER BY id");
  std::vector<AccountInfo> accounts;
  while (s.step()) {
    accounts.push_back({s.integer(0), s.text(1), s.integer(2), s.integer(3) != 0,
                        {s.optionalInteger(4), s.optionalInteger(5), s.optionalInteger(6)}, s.integer(7),
                        s.integer(8)});
  }
  return accounts;
}

// The key is generated before the lock is taken. This also clears revoked, so rotating revives a
// revoked account under the new key. Zero changed rows means an unknown id, and returning then
// rolls back.
std::optional<std::string> SqliteSyncStore::rotateKey(std::int64_t account) {
  const std::string key = newAccountKey();
  std::lock_guard lock(mutex_);
  Transaction tx(db_, Transaction::write);
  Statement s(db_, "UPDATE accounts SET key_hash = ?2, revoked = 0 WHERE id = ?1");
  s.bind(1, account).bindBlob(2, accountKeyHash(key)).step();
  if (sqlite3_changes(db_) != 1) return std::nullopt;
  tx.commit();
  return key;
}

// Revoking an account that is already revoked still counts one changed row and returns true. Only
// an unknown id returns false.
bool SqliteSyncStore::revokeAccount(std::int64_t account) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, Transaction::write);
  Statement s(db_, "UPDATE accounts SET revoked = 1 WHERE id = ?1");
  s.bind(1, account).step();
  if (sqlite3_changes(db_) != 1) return false;
  tx.commit();
  return true;
}

// Each limit that is nullopt is stored as NULL.
bool SqliteSyncStore::setLimits(std::int64_t account, const AccountLimits& limits) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, Transaction::write);
  Statement s(db_, "UPDATE accounts SET max_items = ?2, max_bytes = ?3, max_rpm = ?4 WHERE id = ?1");
  s.bind(1, account).bind(2, limits.items).bind(3, limits.bytes).bind(4, limits.requestsPerMinute).step();
  if (sqlite3_changes(db_) != 1) return false;
  tx.commit();
  return true;
}

std::optional<AccountAccess> SqliteSyncStore::findAccount(std::string_view key) {
  // Keys are 256 random bits, so their SHA-256 needs no salt or slow hash; looking the hash up
  // reveals nothing about the key, and the final comparison takes the same time either way.
  const Bytes hash = accountKeyHash(key);
  std::lock_guard lock(mutex_);
  // A revoked account's key finds no row, so it is treated like an unknown key.
  Statement s(db_, "SELECT id, key_hash, max_items, max_bytes, max_rpm FROM accounts WHERE key_hash = ?1 AND revoked = 0");
  s.bindBlob(1, hash);
  if (!s.step() || !constantTimeEqual(s.blob(1), hash)) return std::nullopt;
  return AccountAccess{s.integer(0), {s.optionalInteger(2), s.optionalInteger(3), s.optionalInteger(4)}};
}

// count(*) always yields a row, so this returns true or throws, for example from prepare when the
// table cannot be read.
bool SqliteSyncStore::healthy() {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT count(*) FROM schema_version");
  return s.step();
}

std::optional<SpaceState> SqliteSyncStore::state(std::int64_t account, std::string_view app) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT salt, verifier FROM spaces WHERE account = ?1 AND app = ?2");
  s.bind(1, account).bind(2, app);
  if (!s.step()) return std::nullopt;
  return SpaceState{s.text(0), s.text(1)};
}

// With no space, init inserts a new space and returns created. With a space and no reset, it
// writes nothing and returns alreadySetUp. With a space and reset, it overwrites the salt and
// verifier, deletes the space's items and returns replaced. last_seq is left as it was, so seq
// values keep growing after a reset.
InitOutcome SqliteSyncStore::init(std::int64_t account, std::string_view app, std::string_view salt,
                                  std::string_view verifier, bool reset) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, Transaction::write);
  const bool exists = lastSeq(db_, account, app).has_value();
  if (exists && !reset) return InitOutcome::alreadySetUp;
  if (exists) {
    Statement update(db_, "UPDATE spaces SET salt = ?3, verifier = ?4 WHERE account = ?1 AND app = ?2");
    update.bind(1, account).bind(2, app).bind(3, salt).bind(4, verifier).step();
    // The dropped items no longer count against the account.
    Statement release(db_,
                      "UPDATE accounts SET (item_count, item_bytes) = (SELECT item_count - count(*), item_bytes - "
                      "coalesce(sum(length(CAST(tag AS BLOB)) + length(CAST(blob AS BLOB))), 0) FROM items "
                      "WHERE account = ?1 AND app = ?2) WHERE id = ?1");
    // This must run before the delete, because it counts the rows about to go. For example, an
    // account holding 10 items and 5000 bytes, 4 items and 1200 bytes of them in this space, is
    // left at 6 and 3800.
    release.bind(1, account).bind(2, app).step();
    Statement drop(db_, "DELETE FROM items WHERE account = ?1 AND app = ?2");
    drop.bind(1, account).bind(2, app).step();
  } else {
    Statement insert(db_, "INSERT INTO spaces (account, app, salt, verifier) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, account).bind(2, app).bind(3, salt).bind(4, verifier).step();
  }
  tx.commit();
  return exists ? InitOutcome::replaced : InitOutcome::created;
}

std::optional<PullPage> SqliteSyncStore::pull(std::int64_t account, std::string_view app, std::int64_t since,
                                              std::size_t limit, std::size_t maxBytes) {
  std::lock_guard lock(mutex_);
  // One read transaction makes last_seq and the items come from the same snapshot.
  Transaction tx(db_, Transaction::read);
  PullPage page;
  {
    Statement space(db_, "SELECT verifier, last_seq FROM spaces WHERE account = ?1 AND app = ?2");
    space.bind(1, account).bind(2, app);
    if (!space.step()) return std::nullopt;
    page.verifier = space.text(0);
    page.seq = space.integer(1);
  }
  Statement s(db_,
              "SELECT tag, rev, deleted, blob, seq FROM items WHERE account = ?1 AND app = ?2 AND seq > ?3 "
              "ORDER BY seq LIMIT ?4");
  // One row beyond limit is asked for, so a full page can tell whether more items follow.
  s.bind(1, account).bind(2, app).bind(3, since).bind(4, static_cast<std::int64_t>(limit) + 1);
  std::size_t bytes = 0;
  while (s.step()) {
    // Sizes first: an item that would pass the budget is not copied out at all.
    const std::size_t size = s.bytes(0) + s.bytes(3);
    // Stops on the extra row, or when an item would pass maxBytes. The first item is always taken,
    // even if it alone is over budget, so no item can block a device. With maxBytes 100 and sizes
    // 60 then 50, the first is taken; 50 exceeds the 40 left, so more is set.
    if (page.items.size() == limit || (!page.items.empty() && size > maxBytes - bytes)) {
      page.more = true;
      break;
    }
    // min keeps bytes at or below maxBytes, so maxBytes - bytes cannot wrap when the first item
    // alone exceeds the budget.
    bytes += std::min(size, maxBytes - bytes);
    page.items.push_back({s.text(0), s.integer(1), s.integer(2) != 0, s.text(3), s.integer(4)});
  }
  // With more set, seq is the last returned item's seq, for the device to pass as since next time.
  // Otherwise it stays the space's last_seq from the same snapshot.
  if (page.more) page.seq = page.items.back().seq;
  tx.commit();
  return page;
}

std::optional<PushOutcome> SqliteSyncStore::push(std::int64_t account, std::string_view app,
                                                 const std::vector<StoredItem>& items) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, Transaction::write);
  // Without a space nothing is written and the caller gets nullopt.
  const std::optional<std::int64_t> last = lastSeq(db_, account, app);
  if (!last) return std::nullopt;
  Statement holdings(db_, "SELECT item_count, item_bytes, max_items, max_bytes FROM accounts WHERE id = ?1");
  holdings.bind(1, account);
  if (!holdings.step()) return std::nullopt;
  const std::int64_t countBefore = holdings.integer(0);
  const std::int64_t bytesBefore = holdings.integer(1);
  const AccountLimits limits{holdings.optionalInteger(2), holdings.optionalInteger(3), std::nullopt};
  std::int64_t count = countBefore;
  std::int64_t bytes = bytesBefore;

  PushOutcome outcome;
  outcome.seq = *last;
  Statement stored(db_,
                   "SELECT rev, length(CAST(tag AS BLOB)) + length(CAST(blob AS BLOB)) FROM items "
                   "WHERE account = ?1 AND app = ?2 AND tag = ?3");
  // The upsert's WHERE keeps a stored item whose rev is not below the pushed one; then no
  // row changes and the next seq stays free, so accepted items are numbered without gaps.
  Statement upsert(db_,
                   "INSERT INTO items (account, app, tag, rev, deleted, blob, seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                   "ON CONFLICT (account, app, tag) DO UPDATE SET rev = excluded.rev, deleted = excluded.deleted, "
                   "blob = excluded.blob, seq = excluded.seq WHERE excluded.rev > items.rev");
  // Duplicate tags within one push are compared against what this same transaction already stored,
  // so a repeat with the same rev is skipped.
  for (const StoredItem& item : items) {
    stored.reset();
    stored.bind(1, account).bind(2, app).bind(3, item.tag);
    std::optional<std::int64_t> oldSize;
    if (stored.step()) {
      // A stored rev that is equal or higher skips the item entirely, before the upsert runs.
      if (stored.integer(0) >= item.rev) continue;
      oldSize = stored.integer(1);
    }
    upsert.reset();
    upsert.bind(1, account).bind(2, app).bind(3, item.tag).bind(4, item.rev).bind(5, item.deleted ? 1 : 0);
    upsert.bind(6, item.blob).bind(7, outcome.seq + 1).step();
    // changes is 1 for an insert or an accepted update, and 0 when the upsert's WHERE kept the
    // stored row.
    if (sqlite3_changes(db_) == 1) {
      ++outcome.seq;
      outcome.accepted.push_back(item.tag);
      // A new tag adds one to count, and a replaced tag adds its size difference: replacing a
      // 300-byte item with a tag of 10 and a blob of 400 bytes adds 110 to bytes.
      count += oldSize ? 0 : 1;
      bytes += static_cast<std::int64_t>(item.tag.size() + item.blob.size()) - oldSize.value_or(0);
    }
  }
  // The limits are checked only against a total that grew. A push that keeps or lowers the count
  // or bytes passes even when the account is already over its limit.
  if ((count > countBefore && count > limits.itemsOrDefault()) ||
      (bytes > bytesBefore && bytes > limits.bytesOrDefault())) {
    // Rolled back with the transaction: nothing of this push is kept.
    return PushOutcome{{}, *last, true};
  }
  // last_seq and the account counters are written only after the limit check passes, in the same
  // commit as the items.
  Statement update(db_, "UPDATE spaces SET last_seq = ?3 WHERE account = ?1 AND app = ?2");
  update.bind(1, account).bind(2, app).bind(3, outcome.seq).step();
  Statement usage(db_, "UPDATE accounts SET item_count = ?2, item_bytes = ?3 WHERE id = ?1");
  usage.bind(1, account).bind(2, count).bind(3, bytes).step();
  tx.commit();
  return outcome;
}

}  // namespace lodgera

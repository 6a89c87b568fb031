#include "postgres_sync_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "account_keys.h"

namespace lodgera {
namespace {

// Type oids of the parameters the store sends, so that PostgreSQL never has to guess.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;

// Version 1 is the first schema; a later release adds a step below and raises the number.
constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE accounts (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  key_hash bytea NOT NULL UNIQUE,
  created_ms bigint NOT NULL,
  name bytea NOT NULL DEFAULT '',
  revoked boolean NOT NULL DEFAULT false,
  max_items bigint,
  max_bytes bigint,
  max_rpm bigint,
  item_count bigint NOT NULL DEFAULT 0,
  item_bytes bigint NOT NULL DEFAULT 0
);
CREATE TABLE spaces (
  account bigint NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  app bytea NOT NULL,
  salt bytea NOT NULL,
  verifier bytea NOT NULL,
  last_seq bigint NOT NULL DEFAULT 0,
  PRIMARY KEY (account, app)
);
CREATE TABLE items (
  account bigint NOT NULL,
  app bytea NOT NULL,
  tag bytea NOT NULL,
  rev bigint NOT NULL,
  deleted boolean NOT NULL,
  blob bytea NOT NULL,
  seq bigint NOT NULL,
  PRIMARY KEY (account, app, tag),
  FOREIGN KEY (account, app) REFERENCES spaces(account, app) ON DELETE CASCADE
);
CREATE INDEX items_by_seq ON items (account, app, seq);
-- Blobs are sealed and do not compress: store them without trying.
ALTER TABLE items ALTER COLUMN blob SET STORAGE EXTERNAL;
)sql";

// Any number, so that only one starting process creates or changes the schema at a time.
constexpr std::int64_t kSchemaLock = 0x4c6f6467657261;  // "Lodgera"

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Parameters of one statement, all sent in binary with their types named.
class Params {
 public:
  Params& add(std::int64_t value) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (56 - 8 * i));
    return push(kInt8, std::move(bytes));
  }
  Params& add(std::optional<std::int64_t> value) {
    if (value) return add(*value);
    values_.emplace_back();
    types_.push_back(kInt8);
    nulls_.push_back(true);
    return *this;
  }
  Params& addBytes(std::string_view bytes) { return push(kBytea, std::string(bytes)); }
  Params& addBytes(ByteView bytes) { return push(kBytea, std::string(bytes.begin(), bytes.end())); }
  Params& addBool(bool value) { return push(kBool, std::string(1, value ? '\1' : '\0')); }

  int count() const { return static_cast<int>(values_.size()); }
  const Oid* types() const { return types_.data(); }
  // Pointers into the values; valid while this object is unchanged.
  std::vector<const char*> values() const {
    std::vector<const char*> out;
    for (std::size_t i = 0; i < values_.size(); ++i) out.push_back(nulls_[i] ? nullptr : values_[i].data());
    return out;
  }
  std::vector<int> lengths() const {
    std::vector<int> out;
    for (const std::string& v : values_) out.push_back(static_cast<int>(v.size()));
    return out;
  }
  std::vector<int> formats() const { return std::vector<int>(values_.size(), 1); }

 private:
  Params& push(Oid type, std::string bytes) {
    values_.push_back(std::move(bytes));
    types_.push_back(type);
    nulls_.push_back(false);
    return *this;
  }
  std::vector<std::string> values_;
  std::vector<Oid> types_;
  std::vector<bool> nulls_;
};

// A result in binary format.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result, PQclear) {}
  int rows() const { return PQntuples(result_.get()); }
  bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::int64_t integer(int row, int column) const {
    const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row, column));
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
    return static_cast<std::int64_t>(value);
  }
  std::optional<std::int64_t> optionalInteger(int row, int column) const {
    if (isNull(row, column)) return std::nullopt;
    return integer(row, column);
  }
  bool boolean(int row, int column) const { return PQgetvalue(result_.get(), row, column)[0] != 0; }
  std::string bytes(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
  }
  std::size_t length(int row, int column) const {
    return static_cast<std::size_t>(PQgetlength(result_.get(), row, column));
  }
  const PGresult* get() const { return result_.get(); }

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

// One connection; every failure throws std::runtime_error with PostgreSQL's message.
class Connection {
 public:
  explicit Connection(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      throw std::runtime_error("postgresql: cannot connect: " + trimmed(message));
    }
    // Notices (such as "relation already exists") are not the service's log.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~Connection() { PQfinish(conn_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool broken() const { return unusable_ || PQstatus(conn_) != CONNECTION_OK; }
  // Statements that succeeded since the count was last reset.
  int succeeded() const { return succeeded_; }
  void resetCount() { succeeded_ = 0; }

  // Runs one statement of fixed text with bound parameters.
  Result run(const char* sql, const Params& params = Params()) {
    const std::vector<const char*> values = params.values();
    const std::vector<int> lengths = params.lengths();
    const std::vector<int> formats = params.formats();
    Result result(PQexecParams(conn_, sql, params.count(), params.types(), values.data(), lengths.data(),
                               formats.data(), 1));
    check(result, sql);
    return result;
  }

  // Runs one statement of fixed text once for each set of parameters, sending them all before
  // reading any answer, which saves a round trip per statement. The first failure throws.
  std::vector<Result> runPipelined(const char* sql, const std::vector<Params>& each) {
    if (each.empty()) return {};
    if (PQenterPipelineMode(conn_) != 1) throw std::runtime_error("postgresql: cannot enter pipeline mode");
    // A pipeline left with answers unread cannot be closed; then the connection is not reused.
    struct Leave {
      Connection& c;
      ~Leave() {
        if (PQexitPipelineMode(c.conn_) != 1) c.unusable_ = true;
      }
    } leave{*this};
    for (const Params& params : each) {
      const std::vector<const char*> values = params.values();
      const std::vector<int> lengths = params.lengths();
      const std::vector<int> formats = params.formats();
      if (PQsendQueryParams(conn_, sql, params.count(), params.types(), values.data(), lengths.data(),
                            formats.data(), 1) != 1) {
        throw std::runtime_error("postgresql: cannot send: " + trimmed(PQerrorMessage(conn_)));
      }
    }
    if (PQpipelineSync(conn_) != 1) throw std::runtime_error("postgresql: cannot send: " + trimmed(PQerrorMessage(conn_)));
    // Each statement's result is followed by a NULL; the sync point ends the pipeline. Every
    // result is read, also after a failure, so the connection is left ready for the next use.
    std::vector<Result> results;
    std::optional<std::string> failure;
    while (true) {
      PGresult* raw = PQgetResult(conn_);
      if (!raw) {
        if (broken()) break;
        continue;
      }
      Result result(raw);
      const ExecStatusType status = PQresultStatus(raw);
      if (status == PGRES_PIPELINE_SYNC) break;
      if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        ++succeeded_;
        results.push_back(std::move(result));
      } else if (!failure) {
        failure = status == PGRES_PIPELINE_ABORTED ? "pipeline aborted" : errorText(raw);
      }
    }
    if (failure || results.size() != each.size()) {
      throw std::runtime_error("postgresql: " + failure.value_or("a pipelined statement had no answer"));
    }
    return results;
  }

  // Runs fixed statements without parameters (several may be separated by semicolons).
  void exec(const char* sql) {
    Result result(PQexec(conn_, sql));
    check(result, sql);
  }

 private:
  static std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  void check(const Result& result, const char* what) {
    const ExecStatusType status = result.get() ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      ++succeeded_;
      return;
    }
    // The start of the statement's fixed text says what failed.
    std::string head(what);
    head = head.substr(0, std::min(head.find_first_of("(\n"), std::size_t{60}));
    throw std::runtime_error("postgresql: " + head + ": " + (result.get() ? errorText(result.get()) : trimmed(PQerrorMessage(conn_))));
  }
  // The error's primary message and code: its detail may quote values, which the log must not
  // hold.
  std::string errorText(const PGresult* result) const {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (!primary) return trimmed(PQerrorMessage(conn_));
    return std::string(primary) + (code ? std::string(" (") + code + ")" : "");
  }
  PGconn* conn_;
  int succeeded_ = 0;
  bool unusable_ = false;
};

// A transaction on one connection, rolled back unless committed.
class Transaction {
 public:
  Transaction(Connection& c, const char* begin = "BEGIN") : c_(c) { c_.exec(begin); }
  ~Transaction() {
    if (committed_ || c_.broken()) return;
    try {
      c_.exec("ROLLBACK");
    } catch (...) {
      // A connection that cannot roll back is dropped by the pool.
    }
  }
  void commit() {
    c_.exec("COMMIT");
    committed_ = true;
  }

 private:
  Connection& c_;
  bool committed_ = false;
};

// Creates the schema on an empty database, or checks its version, under a lock that makes
// several processes starting together do it once.
void prepareSchema(Connection& c) {
  Transaction tx(c);
  c.run("SELECT pg_advisory_xact_lock($1)", Params().add(kSchemaLock));
  c.exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
  const Result current = c.run("SELECT version::int8 FROM schema_version");
  const std::int64_t version = current.rows() ? current.integer(0, 0) : 0;
  if (version > kSchemaVersion) {
    throw std::runtime_error("the database was written by a newer lodgera-sync-server (schema " +
                             std::to_string(version) + ")");
  }
  if (version == kSchemaVersion) return;
  c.exec(kSchema);
  c.exec("DELETE FROM schema_version");
  c.run("INSERT INTO schema_version (version) VALUES ($1)", Params().add(std::int64_t{kSchemaVersion}));
  tx.commit();
}

}  // namespace

// At most `size` connections, opened as they are first needed; a request waits for a free one.
// A connection that broke is closed on its return and replaced by the next request that needs it.
class PostgresSyncStore::Pool {
 public:
  Pool(std::string uri, std::size_t size) : uri_(std::move(uri)), size_(std::max<std::size_t>(size, 1)) {}

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
    ~Lease() { pool_.giveBack(std::move(c_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() { return *c_; }
    Connection* operator->() { return c_.get(); }

   private:
    Pool& pool_;
    std::unique_ptr<Connection> c_;
  };

  // Runs `work` on a connection. A connection that turns out broken at its first statement (the
  // server restarted or dropped it while it waited in the pool) had nothing done on it: the work
  // runs once more on a newly opened one, since the other waiting ones are likely broken too.
  template <typename Work>
  auto run(Work&& work) {
    for (int attempt = 0;; ++attempt) {
      Lease c = take(attempt > 0);
      c->resetCount();
      try {
        return work(*c);
      } catch (const std::runtime_error&) {
        if (attempt > 0 || !c->broken() || c->succeeded() > 0) throw;
      }
    }
  }

  // A waiting connection, or a new one when `fresh` (closing a waiting one to make room).
  Lease take(bool fresh = false) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
    if (fresh && open_ >= size_) {
      idle_.pop_back();
      --open_;
    }
    if (!fresh && !idle_.empty()) {
      std::unique_ptr<Connection> c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(c));
    }
    ++open_;
    lock.unlock();
    try {
      return Lease(*this, std::make_unique<Connection>(uri_));
    } catch (...) {
      lock.lock();
      --open_;
      freed_.notify_one();
      throw;
    }
  }

 private:
  void giveBack(std::unique_ptr<Connection> c) {
    {
      std::lock_guard lock(mutex_);
      if (c && !c->broken()) {
        idle_.push_back(std::move(c));
      } else {
        --open_;
      }
    }
    freed_.notify_one();
  }

  const std::string uri_;
  const std::size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
};

PostgresSyncStore::PostgresSyncStore(const std::string& uri, std::size_t connections)
    : pool_(std::make_unique<Pool>(uri, connections)) {
  auto c = pool_->take();
  prepareSchema(*c);
}

PostgresSyncStore::~PostgresSyncStore() = default;

IssuedKey PostgresSyncStore::addAccount(std::string_view name, const AccountLimits& limits) {
  const std::string key = newAccountKey();
  return pool_->run([&](Connection& c) -> IssuedKey {
    const Result r = c.run(
        "INSERT INTO accounts (key_hash, created_ms, name, max_items, max_bytes, max_rpm) "
        "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
        Params().addBytes(accountKeyHash(key)).add(nowMs()).addBytes(name).add(limits.items).add(limits.bytes).add(
            limits.requestsPerMinute));
    return {r.integer(0, 0), key};
  });
}

std::vector<AccountInfo> PostgresSyncStore::listAccounts() {
  return pool_->run([&](Connection& c) -> std::vector<AccountInfo> {
    const Result r = c.run(
        "SELECT id, name, created_ms, revoked, max_items, max_bytes, max_rpm, item_count, item_bytes "
        "FROM accounts ORDER BY id");
    std::vector<AccountInfo> accounts;
    for (int i = 0; i < r.rows(); ++i) {
      accounts.push_back({r.integer(i, 0), r.bytes(i, 1), r.integer(i, 2), r.boolean(i, 3),
                          {r.optionalInteger(i, 4), r.optionalInteger(i, 5), r.optionalInteger(i, 6)}, r.integer(i, 7),
                          r.integer(i, 8)});
    }
    return accounts;
  });
}

std::optional<std::string> PostgresSyncStore::rotateKey(std::int64_t account) {
  const std::string key = newAccountKey();
  return pool_->run([&](Connection& c) -> std::optional<std::string> {
    const Result r = c.run("UPDATE accounts SET key_hash = $2, revoked = false WHERE id = $1 RETURNING id",
                            Params().add(account).addBytes(accountKeyHash(key)));
    if (r.rows() != 1) return std::nullopt;
    return key;
  });
}

bool PostgresSyncStore::revokeAccount(std::int64_t account) {
  return pool_->run([&](Connection& c) -> bool {
    return c.run("UPDATE accounts SET revoked = true WHERE id = $1 RETURNING id", Params().add(account)).rows() == 1;
  });
}

bool PostgresSyncStore::setLimits(std::int64_t account, const AccountLimits& limits) {
  return pool_->run([&](Connection& c) -> bool {
    return c.run("UPDATE accounts SET max_items = $2, max_bytes = $3, max_rpm = $4 WHERE id = $1 RETURNING id",
                  Params().add(account).add(limits.items).add(limits.bytes).add(limits.requestsPerMinute))
               .rows() == 1;
  });
}

std::optional<AccountAccess> PostgresSyncStore::findAccount(std::string_view key) {
  // Looking the hash up reveals nothing about the key; the final comparison takes the same time
  // either way.
  const Bytes hash = accountKeyHash(key);
  return pool_->run([&](Connection& c) -> std::optional<AccountAccess> {
    const Result r = c.run(
        "SELECT id, key_hash, max_items, max_bytes, max_rpm FROM accounts WHERE key_hash = $1 AND NOT revoked",
        Params().addBytes(hash));
    if (r.rows() != 1 || !constantTimeEqual(bytesOf(r.bytes(0, 1)), hash)) return std::nullopt;
    return AccountAccess{r.integer(0, 0), {r.optionalInteger(0, 2), r.optionalInteger(0, 3), r.optionalInteger(0, 4)}};
  });
}

bool PostgresSyncStore::healthy() {
  return pool_->run([&](Connection& c) -> bool {
    return c.run("SELECT version::int8 FROM schema_version").rows() == 1;
  });
}

std::optional<SpaceState> PostgresSyncStore::state(std::int64_t account, std::string_view app) {
  return pool_->run([&](Connection& c) -> std::optional<SpaceState> {
    const Result r =
        c.run("SELECT salt, verifier FROM spaces WHERE account = $1 AND app = $2", Params().add(account).addBytes(app));
    if (r.rows() != 1) return std::nullopt;
    return SpaceState{r.bytes(0, 0), r.bytes(0, 1)};
  });
}

InitOutcome PostgresSyncStore::init(std::int64_t account, std::string_view app, std::string_view salt,
                                    std::string_view verifier, bool reset) {
  return pool_->run([&](Connection& c) -> InitOutcome {
    Transaction tx(c);
    // Two first devices of one account: the second waits here and then finds the first one's space.
    if (c.run("SELECT id FROM accounts WHERE id = $1 FOR UPDATE", Params().add(account)).rows() != 1) {
      throw std::runtime_error("no account " + std::to_string(account));
    }
    const bool exists =
        c.run("SELECT 1 FROM spaces WHERE account = $1 AND app = $2", Params().add(account).addBytes(app)).rows() == 1;
    if (exists && !reset) return InitOutcome::alreadySetUp;
    if (exists) {
      c.run("UPDATE spaces SET salt = $3, verifier = $4 WHERE account = $1 AND app = $2",
             Params().add(account).addBytes(app).addBytes(salt).addBytes(verifier));
      // The dropped items no longer count against the account.
      c.run("WITH dropped AS (DELETE FROM items WHERE account = $1 AND app = $2 "
             "RETURNING octet_length(tag) + octet_length(blob) AS size) "
             "UPDATE accounts SET item_count = item_count - (SELECT count(*) FROM dropped), "
             "item_bytes = item_bytes - (SELECT coalesce(sum(size), 0) FROM dropped) WHERE id = $1",
             Params().add(account).addBytes(app));
    } else {
      c.run("INSERT INTO spaces (account, app, salt, verifier) VALUES ($1, $2, $3, $4)",
             Params().add(account).addBytes(app).addBytes(salt).addBytes(verifier));
    }
    tx.commit();
    return exists ? InitOutcome::replaced : InitOutcome::created;
  });
}

std::optional<PullPage> PostgresSyncStore::pull(std::int64_t account, std::string_view app, std::int64_t since,
                                                std::size_t limit, std::size_t maxBytes) {
  return pool_->run([&](Connection& c) -> std::optional<PullPage> {
    // One snapshot for the space's newest seq and the items, so "nothing more" is never said
    // while an item below that seq is still missing from the answer.
    Transaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const Result space = c.run("SELECT verifier, last_seq FROM spaces WHERE account = $1 AND app = $2",
                                Params().add(account).addBytes(app));
    if (space.rows() != 1) return std::nullopt;
    PullPage page;
    page.verifier = space.bytes(0, 0);
    page.seq = space.integer(0, 1);
    const Result r = c.run(
        "SELECT tag, rev, deleted, blob, seq FROM items WHERE account = $1 AND app = $2 AND seq > $3 "
        "ORDER BY seq LIMIT $4",
        Params().add(account).addBytes(app).add(since).add(static_cast<std::int64_t>(std::min<std::size_t>(limit, INT32_MAX)) + 1));
    std::size_t bytes = 0;
    for (int i = 0; i < r.rows(); ++i) {
      const std::size_t size = r.length(i, 0) + r.length(i, 3);
      if (page.items.size() == limit || (!page.items.empty() && size > maxBytes - bytes)) {
        page.more = true;
        break;
      }
      bytes += std::min(size, maxBytes - bytes);
      page.items.push_back({r.bytes(i, 0), r.integer(i, 1), r.boolean(i, 2), r.bytes(i, 3), r.integer(i, 4)});
    }
    if (page.more) page.seq = page.items.back().seq;
    tx.commit();
    return page;
  });
}

std::optional<PushOutcome> PostgresSyncStore::push(std::int64_t account, std::string_view app,
                                                   const std::vector<StoredItem>& items) {
  return pool_->run([&](Connection& c) -> std::optional<PushOutcome> {
    Transaction tx(c);
    // The account's row lock orders its pushes: each takes the seq the one before left.
    const Result holdings = c.run(
        "SELECT item_count, item_bytes, max_items, max_bytes FROM accounts WHERE id = $1 FOR UPDATE",
        Params().add(account));
    if (holdings.rows() != 1) return std::nullopt;
    const Result space =
        c.run("SELECT last_seq FROM spaces WHERE account = $1 AND app = $2", Params().add(account).addBytes(app));
    if (space.rows() != 1) return std::nullopt;
    const std::int64_t last = space.integer(0, 0);
    const std::int64_t countBefore = holdings.integer(0, 0);
    const std::int64_t bytesBefore = holdings.integer(0, 1);
    const AccountLimits limits{holdings.optionalInteger(0, 2), holdings.optionalInteger(0, 3), std::nullopt};
    std::int64_t count = countBefore;
    std::int64_t bytes = bytesBefore;

    PushOutcome outcome;
    outcome.seq = last;
    // One statement per item, all sent before the first answer is read. Each takes the next seq
    // itself, only when its rev is above the stored one, so a refused item takes no number and
    // accepted ones have no gaps; it answers with the seq and the size it replaced (NULL for a
    // new item), and with no row when refused.
    std::vector<Params> statements;
    statements.reserve(items.size());
    for (const StoredItem& item : items) {
      statements.push_back(
          Params().add(account).addBytes(app).addBytes(item.tag).add(item.rev).addBool(item.deleted).addBytes(item.blob));
    }
    const std::vector<Result> results = c.runPipelined(
        "WITH old AS (SELECT rev, octet_length(tag) + octet_length(blob) AS size FROM items "
        "WHERE account = $1 AND app = $2 AND tag = $3), "
        "next AS (UPDATE spaces SET last_seq = last_seq + 1 WHERE account = $1 AND app = $2 "
        "AND NOT EXISTS (SELECT 1 FROM old WHERE old.rev >= $4) RETURNING last_seq) "
        "INSERT INTO items (account, app, tag, rev, deleted, blob, seq) "
        "SELECT $1, $2, $3, $4, $5, $6, last_seq FROM next "
        "ON CONFLICT (account, app, tag) DO UPDATE SET rev = excluded.rev, deleted = excluded.deleted, "
        "blob = excluded.blob, seq = excluded.seq "
        "RETURNING seq, (SELECT size::int8 FROM old)",
        statements);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Result& r = results[i];
      if (r.rows() != 1) continue;
      outcome.seq = r.integer(0, 0);
      outcome.accepted.push_back(items[i].tag);
      const std::optional<std::int64_t> oldSize = r.optionalInteger(0, 1);
      count += oldSize ? 0 : 1;
      bytes += static_cast<std::int64_t>(items[i].tag.size() + items[i].blob.size()) - oldSize.value_or(0);
    }
    if ((count > countBefore && count > limits.itemsOrDefault()) ||
        (bytes > bytesBefore && bytes > limits.bytesOrDefault())) {
      // Rolled back with the transaction: nothing of this push is kept.
      return PushOutcome{{}, last, true};
    }
    c.run("UPDATE accounts SET item_count = $2, item_bytes = $3 WHERE id = $1",
           Params().add(account).add(count).add(bytes));
    tx.commit();
    return outcome;
  });
}

}  // namespace lodgera

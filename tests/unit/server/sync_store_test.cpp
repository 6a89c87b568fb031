// The store's guarantees, checked the same way on SQLite and on PostgreSQL.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "postgres_sync_store.h"
#include "store_backends.h"

namespace lodgera {
namespace {

// The app name passed to every store call unless a test chooses another; KeepsDataPerAccountAndApp
// uses "other-app" beside it to show that spaces are separate.
constexpr std::string_view kApp = "lodgera-stays";

// Runs each store test once per backend listed in test::StoreBackends, each time against a store
// that SetUp opens afresh and that already holds one account named "Hotel".
template <typename Backend>
class SyncStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is checked before open() is called on it.
    LODGERA_REQUIRE_BACKEND(backend_);
    store_ = backend_.open();
    // Because this account is added first, tests read it back as listAccounts().at(0) and expect
    // its name to be "Hotel".
    account_ = store_->addAccount("Hotel").account;
  }

  SyncStore& store() { return *store_; }

  // Pushes (tag, rev) pairs with blobs that name them.
  PushOutcome push(std::int64_t account, const std::vector<std::pair<std::string, std::int64_t>>& items,
                   std::string_view app = kApp) {
    // Each blob is "blob-" + tag + "-" + rev, so ("t1", 6) becomes "blob-t1-6", which lets a test
    // tell from a pulled blob which push and rev it came from.
    std::vector<StoredItem> list;
    for (const auto& [tag, rev] : items) list.push_back({tag, rev, false, "blob-" + tag + "-" + std::to_string(rev)});
    const std::optional<PushOutcome> outcome = store_->push(account, app, list);
    // An empty optional (as push gives before init) fails the test here but still returns an empty
    // PushOutcome, so the caller's own checks run on and report too.
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(PushOutcome{});
  }

  // Every item after `since`, following the pages.
  std::vector<StoredItem> pullAll(std::int64_t account, std::int64_t since = 0, std::size_t pageItems = 7) {
    std::vector<StoredItem> items;
    // The cap of 100000 pages ends the loop even if a store never stops reporting more.
    for (int page = 0; page < 100000; ++page) {
      // The default page of 7 items is small, so any test holding more than 7 items also crosses
      // page boundaries.
      std::optional<PullPage> p = store_->pull(account, kApp, since, pageItems);
      if (!p) break;
      for (StoredItem& item : p->items) items.push_back(std::move(item));
      // The page's seq becomes the next cursor, so the next pull starts just after the last item
      // returned.
      since = p->seq;
      if (!p->more) break;
    }
    return items;
  }

  Backend backend_;
  std::unique_ptr<SyncStore> store_;
  std::int64_t account_ = 0;
};

TYPED_TEST_SUITE(SyncStoreTest, test::StoreBackends, test::BackendNames);

// Before init the space does not exist: state, pull and push all give an empty optional rather
// than empty results.
TYPED_TEST(SyncStoreTest, InitSetsThePasswordOnceAndResetStartsOverWithoutReusingNumbers) {
  SyncStore& store = this->store();
  EXPECT_FALSE(store.state(this->account_, kApp).has_value());
  EXPECT_FALSE(store.pull(this->account_, kApp, 0, 10).has_value());
  EXPECT_FALSE(store.push(this->account_, kApp, {{"t", 1, false, "b"}}).has_value());

  EXPECT_EQ(store.init(this->account_, kApp, "salt1", "v1", false), InitOutcome::created);
  // Without the reset flag a second init changes nothing and keeps salt1.
  EXPECT_EQ(store.init(this->account_, kApp, "salt2", "v2", false), InitOutcome::alreadySetUp);
  EXPECT_EQ(store.state(this->account_, kApp)->salt, "salt1");
  EXPECT_EQ(this->push(this->account_, {{"a", 1}, {"b", 1}}).seq, 2);

  // With the reset flag the password is replaced and the items are dropped, but the counter is
  // kept: the next push gets 3 although only "a" is stored.
  EXPECT_EQ(store.init(this->account_, kApp, "salt3", "v3", true), InitOutcome::replaced);
  EXPECT_EQ(store.state(this->account_, kApp)->verifier, "v3");
  const std::optional<PullPage> afterReset = store.pull(this->account_, kApp, 0, 10);
  ASSERT_TRUE(afterReset.has_value());
  EXPECT_TRUE(afterReset->items.empty());
  EXPECT_EQ(afterReset->verifier, "v3");
  EXPECT_EQ(this->push(this->account_, {{"a", 1}}).seq, 3);
  // The dropped items no longer count against the account.
  EXPECT_EQ(store.listAccounts().at(0).items, 1);
}

// Numbers go only to accepted items, so after two pushes the counter equals the total accepted (3
// + 2 = 5).
TYPED_TEST(SyncStoreTest, AcceptsOnlyHigherRevsAndNumbersAcceptedItemsWithoutGaps) {
  SyncStore& store = this->store();
  store.init(this->account_, kApp, "s", "v", false);
  const PushOutcome first = this->push(this->account_, {{"t1", 5}, {"t2", 5}, {"t3", 5}});
  EXPECT_EQ(first.accepted, (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_EQ(first.seq, 3);
  // Lower and equal revs are refused and take no number; a tag twice in one push is judged
  // against the first.
  const PushOutcome second = this->push(this->account_, {{"t1", 6}, {"t2", 4}, {"t3", 5}, {"t9", 1}, {"t9", 1}});
  // t1 at 6 beats 5 and t9 is new; t2 at 4 and t3 at 5 lose; the second t9 at rev 1 only equals
  // the first, so it is refused.
  EXPECT_EQ(second.accepted, (std::vector<std::string>{"t1", "t9"}));
  EXPECT_EQ(second.seq, 5);
  std::vector<std::pair<std::string, std::int64_t>> seen;
  // Pulling from 3 shows only what the second push stored, numbered 4 and 5 in push order.
  for (const StoredItem& item : this->pullAll(this->account_, 3)) seen.emplace_back(item.blob, item.seq);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{{"blob-t1-6", 4}, {"blob-t9-1", 5}}));
}

// Six items: t0..t4 are 2 + 100 = 102 bytes each and "big" is 3 + 1000 = 1003, so page sizes
// follow from those sums.
TYPED_TEST(SyncStoreTest, PullPagesByCountAndBytesAndAlwaysGivesOneItem) {
  SyncStore& store = this->store();
  store.init(this->account_, kApp, "s", "v", false);
  std::vector<StoredItem> items;
  // The third item, t2, is stored as deleted and checked below to come back so marked.
  for (int i = 0; i < 5; ++i) items.push_back({"t" + std::to_string(i), 1, i == 2, std::string(100, 'a' + i), 0});
  items.push_back({"big", 1, false, std::string(1000, 'z'), 0});
  store.push(this->account_, kApp, items);

  struct Case {
    std::size_t limit;
    std::size_t maxBytes;
    std::vector<std::size_t> pages;
  };
  // Each item is its tag (2 or 3 bytes) and its blob.
  for (const Case& c : {Case{10, SIZE_MAX, {6}}, Case{4, SIZE_MAX, {4, 2}}, Case{10, 210, {2, 2, 1, 1}},
                        Case{10, 50, {1, 1, 1, 1, 1, 1}}}) {
    // With 210 bytes two small items fit (204) and a third would not (306); t4 then stands alone
    // since t4 plus big is 1105; big alone exceeds 210 but is still given, as is every single item
    // when the limit is 50.
    std::vector<std::size_t> pages;
    std::int64_t since = 0;
    // At most 10 pages are read per case, enough for the six single-item pages.
    for (int i = 0; i < 10; ++i) {
      const std::optional<PullPage> page = store.pull(this->account_, kApp, since, c.limit, c.maxBytes);
      ASSERT_TRUE(page.has_value());
      pages.push_back(page->items.size());
      since = page->seq;
      if (!page->more) break;
    }
    EXPECT_EQ(pages, c.pages) << "limit " << c.limit << ", bytes " << c.maxBytes;
    // Whatever the paging, the last cursor reaches 6, the number of the last item.
    EXPECT_EQ(since, 6);
  }
  const std::vector<StoredItem> all = this->pullAll(this->account_);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_TRUE(all[2].deleted);
  EXPECT_FALSE(all[3].deleted);
  EXPECT_EQ(all[5].blob, std::string(1000, 'z'));
}

// Whatever a device sends comes back byte for byte, NUL and multi-byte characters included.
TYPED_TEST(SyncStoreTest, KeepsTextsExactlyIncludingNul) {
  SyncStore& store = this->store();
  // The app, salt and tag are built with explicit lengths so their embedded NUL bytes are part of
  // the string.
  const std::string app("app\0x", 5);
  const std::string salt("s\0alt", 5);
  const std::string verifier = "v\xc3\xa9rifier \xe2\x82\xac";
  const std::string tag("t\0g", 3);
  const std::string blob = std::string("b\0\x01", 3) + "\xf0\x9f\x8f\xa8";
  ASSERT_EQ(store.init(this->account_, app, salt, verifier, false), InitOutcome::created);
  EXPECT_EQ(store.state(this->account_, app)->salt, salt);
  EXPECT_EQ(store.state(this->account_, app)->verifier, verifier);
  // The app without its NUL is another app.
  EXPECT_FALSE(store.state(this->account_, "app").has_value());
  EXPECT_EQ(store.push(this->account_, app, {{tag, 1, false, blob, 0}})->accepted, std::vector<std::string>{tag});
  const std::optional<PullPage> page = store.pull(this->account_, app, 0, 10);
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].tag, tag);
  EXPECT_EQ(page->items[0].blob, blob);
  EXPECT_EQ(page->verifier, verifier);
  // Bytes held are the tag's length plus the blob's length, 3 + 7 here, so a NUL is counted like
  // any other byte.
  EXPECT_EQ(store.listAccounts().at(0).bytes, static_cast<std::int64_t>(tag.size() + blob.size()));
}

// The same tag "t" is accepted in three separate spaces, and the other account's first item is
// numbered 1 although Hotel already holds one.
TYPED_TEST(SyncStoreTest, KeepsDataPerAccountAndApp) {
  SyncStore& store = this->store();
  const std::int64_t other = store.addAccount().account;
  store.init(this->account_, kApp, "s", "v", false);
  store.init(this->account_, "other-app", "s", "v", false);
  store.init(other, kApp, "s", "v", false);
  this->push(this->account_, {{"t", 1}});
  EXPECT_EQ(this->push(other, {{"t", 1}}).accepted.size(), 1u);
  EXPECT_EQ(this->push(this->account_, {{"t", 1}}, "other-app").accepted.size(), 1u);
  EXPECT_EQ(this->pullAll(this->account_).size(), 1u);
  EXPECT_EQ(this->pullAll(other).size(), 1u);
  EXPECT_EQ(this->pullAll(other).at(0).seq, 1);
}

TYPED_TEST(SyncStoreTest, AccountKeysRotateAndRevoke) {
  SyncStore& store = this->store();
  // The limits are given as items, bytes and requests per minute: 10 items, no byte limit, 60
  // requests.
  const IssuedKey issued = store.addAccount("Seaside Inn", {10, std::nullopt, 60});
  EXPECT_EQ(issued.key.size(), 43u);
  ASSERT_TRUE(store.findAccount(issued.key).has_value());
  EXPECT_EQ(store.findAccount(issued.key)->id, issued.account);
  EXPECT_EQ(store.findAccount(issued.key)->limits.items, 10);
  EXPECT_EQ(store.findAccount(issued.key)->limits.requestsPerMinute, 60);
  // A key missing its first character, and the empty key, find no account.
  EXPECT_FALSE(store.findAccount(issued.key.substr(1)).has_value());
  EXPECT_FALSE(store.findAccount("").has_value());

  const std::optional<std::string> rotated = store.rotateKey(issued.account);
  ASSERT_TRUE(rotated.has_value());
  EXPECT_NE(*rotated, issued.key);
  // Rotation makes the old key stop working at once.
  EXPECT_FALSE(store.findAccount(issued.key).has_value());
  EXPECT_EQ(store.findAccount(*rotated)->id, issued.account);

  EXPECT_TRUE(store.revokeAccount(issued.account));
  EXPECT_FALSE(store.findAccount(*rotated).has_value());
  // Rotating the key of a revoked account gives it a key that works again.
  const std::optional<std::string> reopened = store.rotateKey(issued.account);
  EXPECT_EQ(store.findAccount(*reopened)->id, issued.account);

  // setLimits replaces all three values, so the item limit of 10 is cleared by passing none.
  EXPECT_TRUE(store.setLimits(issued.account, {std::nullopt, 1000, std::nullopt}));
  EXPECT_EQ(store.findAccount(*reopened)->limits.items, std::nullopt);
  EXPECT_EQ(store.findAccount(*reopened)->limits.bytes, 1000);

  // No account has an id 100 past the newest, so every change to it reports failure rather than
  // creating it.
  const std::int64_t unknown = issued.account + 100;
  EXPECT_FALSE(store.rotateKey(unknown).has_value());
  EXPECT_FALSE(store.revokeAccount(unknown));
  EXPECT_FALSE(store.setLimits(unknown, {}));

  const std::vector<AccountInfo> accounts = store.listAccounts();
  // Accounts are listed in the order they were added: Hotel first, then Seaside Inn.
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].name, "Hotel");
  EXPECT_EQ(accounts[1].name, "Seaside Inn");
  EXPECT_FALSE(accounts[1].revoked);
  EXPECT_GT(accounts[1].createdMs, 0);
  store.revokeAccount(accounts[0].id);
  EXPECT_TRUE(store.listAccounts()[0].revoked);
}

// Limits of 3 items and 60 bytes, with each item at 11 bytes, leave room for the three items below
// (33 bytes) and no fourth.
TYPED_TEST(SyncStoreTest, LimitsRefuseGrowthButNotShrinking) {
  SyncStore& store = this->store();
  store.init(this->account_, kApp, "s", "v", false);
  store.setLimits(this->account_, {3, 60, std::nullopt});
  // Each item below is 1 byte of tag and 10 of blob.
  const auto item = [](const char* tag, std::int64_t rev, std::size_t blob = 10) {
    return StoredItem{tag, rev, false, std::string(blob, 'x'), 0};
  };
  EXPECT_EQ(store.push(this->account_, kApp, {item("a", 1), item("b", 1), item("c", 1)})->seq, 3);
  // A fourth item: refused whole, nothing kept, no number used.
  const std::optional<PushOutcome> full = store.push(this->account_, kApp, {item("a", 2), item("d", 1)});
  EXPECT_TRUE(full->overLimit);
  EXPECT_TRUE(full->accepted.empty());
  EXPECT_EQ(this->pullAll(this->account_).size(), 3u);
  EXPECT_EQ(this->pullAll(this->account_).at(0).rev, 1);
  // Replacing items keeps the count; growing past the byte limit is refused.
  EXPECT_FALSE(store.push(this->account_, kApp, {item("a", 2, 20)})->overLimit);
  EXPECT_TRUE(store.push(this->account_, kApp, {item("b", 2, 40)})->overLimit);
  // Set below what it holds, the account can still shrink.
  store.setLimits(this->account_, {1, 10, std::nullopt});
  // The account is over both new limits, yet "a" shrinking to 2 bytes is accepted and takes number
  // 5, since the refused pushes took none.
  const std::optional<PushOutcome> shrink = store.push(this->account_, kApp, {item("a", 3, 1)});
  EXPECT_FALSE(shrink->overLimit);
  EXPECT_EQ(shrink->seq, 5);
  const AccountInfo info = store.listAccounts().at(0);
  EXPECT_EQ(info.items, 3);
  // 2 for the shrunk "a", 11 each for "b" and "c".
  EXPECT_EQ(info.bytes, 2 + 11 + 11);
}

// Many devices of one account pushing and pulling at once: every accepted item gets its own
// number, the numbers have no gaps, and a device following the cursor misses nothing.
TYPED_TEST(SyncStoreTest, ConcurrentPushesKeepNumbersStrictAndPullsMissNothing) {
  SyncStore& store = this->store();
  store.init(this->account_, kApp, "s", "v", false);
  // Six devices of thirty pushes each store 180 own tags plus "shared", 181 items in all.
  constexpr int kDevices = 6;
  constexpr int kPushes = 30;
  std::atomic<bool> failed{false};
  std::vector<std::vector<std::int64_t>> numbers(kDevices);
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      try {
        for (int p = 0; p < kPushes; ++p) {
          // One tag of each push is shared by every device: only the highest rev may win it.
          const std::vector<StoredItem> items{{"d" + std::to_string(d) + "-" + std::to_string(p), 1, false, "x", 0},
                                              {"shared", p * kDevices + d + 1, false, "y", 0}};
          const std::optional<PushOutcome> outcome = store.push(this->account_, kApp, items);
          if (!outcome) throw std::runtime_error("no outcome");
          const auto size = static_cast<std::int64_t>(outcome->accepted.size());
          // Accepted items of one push are read as the run of numbers ending at its seq: seq 12
          // with two accepted gives 11 and 12.
          for (std::int64_t i = 0; i < size; ++i) numbers[d].push_back(outcome->seq - size + 1 + i);
        }
      } catch (const std::exception& e) {
        failed = true;
        ADD_FAILURE() << e.what();
      }
    });
  }
  // A reader that follows the cursor the whole time.
  std::set<std::string> seenTags;
  std::int64_t cursor = 0;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (true) {
      // done is read before the pull, so a pass that saw it set began after every push finished,
      // and ending when that pass has no more misses nothing.
      const bool last = done;
      const std::optional<PullPage> page = store.pull(this->account_, kApp, cursor, 5);
      if (!page) return;
      for (const StoredItem& item : page->items) {
        // Every item pulled must lie past the cursor it was asked for.
        EXPECT_GT(item.seq, cursor);
        seenTags.insert(item.tag);
      }
      cursor = page->seq;
      if (last && !page->more) return;
    }
  });
  for (std::thread& t : devices) t.join();
  done = true;
  reader.join();
  ASSERT_FALSE(failed);

  std::vector<std::int64_t> all;
  for (const auto& list : numbers) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  ASSERT_FALSE(all.empty());
  // Sorted, the numbers must be exactly 1, 2, 3…: a repeat or a gap stops at the first place it
  // shows.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<std::int64_t>(i + 1)) << "gap or repeat";
  // The reader's cursor, read only after it was joined, ended on the highest number given.
  EXPECT_EQ(cursor, all.back());
  EXPECT_EQ(seenTags.size(), static_cast<std::size_t>(kDevices * kPushes + 1));
  const std::vector<StoredItem> stored = this->pullAll(this->account_);
  EXPECT_EQ(stored.size(), seenTags.size());
  const auto shared = std::find_if(stored.begin(), stored.end(), [](const StoredItem& i) { return i.tag == "shared"; });
  ASSERT_NE(shared, stored.end());
  EXPECT_EQ(shared->rev, kDevices * kPushes);
  // The account's item count matches what is stored, so concurrent replacements of "shared" were
  // counted once.
  EXPECT_EQ(store.listAccounts().at(0).items, static_cast<std::int64_t>(stored.size()));
}

// Two first devices setting a password at once: one wins, the other is told.
TYPED_TEST(SyncStoreTest, ConcurrentFirstInitsHaveOneWinner) {
  SyncStore& store = this->store();
  constexpr int kDevices = 6;
  std::vector<InitOutcome> outcomes(kDevices);
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      // Each device offers its own salt, so the stored salt tells which one won.
      outcomes[d] = store.init(this->account_, kApp, "salt" + std::to_string(d), "v" + std::to_string(d), false);
    });
  }
  for (std::thread& t : devices) t.join();
  const auto winner = std::find(outcomes.begin(), outcomes.end(), InitOutcome::created);
  ASSERT_NE(winner, outcomes.end());
  // Exactly one init creates the space and the other five are told it was already set up.
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), InitOutcome::created), 1);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), InitOutcome::alreadySetUp), kDevices - 1);
  // The winner's index in outcomes picks the salt it sent: salt0 for index 0, and so on.
  EXPECT_EQ(store.state(this->account_, kApp)->salt, "salt" + std::to_string(winner - outcomes.begin()));
}

TYPED_TEST(SyncStoreTest, KeepsEverythingWhenReopened) {
  const std::string key = this->store().addAccount().key;
  const std::int64_t account = this->store().findAccount(key)->id;
  this->store().init(account, kApp, "s", "v", false);
  this->push(account, {{"t", 1}});
  // The first store is destroyed before the backend is opened again.
  this->store_.reset();
  this->store_ = this->backend_.open();
  EXPECT_EQ(this->store().findAccount(key)->id, account);
  EXPECT_EQ(this->pullAll(account).size(), 1u);
  EXPECT_TRUE(this->store().healthy());
}

// An SQLite file from before the schema was numbered: its accounts, items and holdings carry over.
TEST(SqliteSyncStoreMigration, BringsAnUnnumberedSchemaUpToDate) {
  // Builds by hand an SQLite file with the older tables and no schema number, then opens it with
  // the current store.
  test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "sync.db";
  const std::string key = "old-key";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The key is stored only as its SHA-256 digest, written as hex into the SQL, so
    // findAccount("old-key") must match it after migration.
    const std::string hash = hexText(sha256(bytesOf(key)));
    const std::string sql =
        "CREATE TABLE accounts (id INTEGER PRIMARY KEY, key_hash BLOB NOT NULL UNIQUE, created_ms INTEGER NOT NULL);"
        "CREATE TABLE spaces (account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, app TEXT NOT NULL,"
        " salt TEXT NOT NULL, verifier TEXT NOT NULL, last_seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (account, app));"
        "CREATE TABLE items (account INTEGER NOT NULL, app TEXT NOT NULL, tag TEXT NOT NULL, rev INTEGER NOT NULL,"
        " deleted INTEGER NOT NULL, blob TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (account, app, tag),"
        " FOREIGN KEY (account, app) REFERENCES spaces(account, app) ON DELETE CASCADE);"
        "CREATE INDEX items_by_seq ON items(account, app, seq);"
        "INSERT INTO accounts VALUES (7, x'" + hash + "', 1);"
        "INSERT INTO spaces VALUES (7, 'lodgera-stays', 's', 'v', 2);"
        "INSERT INTO items VALUES (7, 'lodgera-stays', 'a', 1, 0, 'blob', 1), (7, 'lodgera-stays', 'b\u00e9', 1, 0, 'xy', 2);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // The file is opened twice: the second open finds the schema already brought up to date and must
  // keep the item pushed in the first.
  for (int run = 0; run < 2; ++run) {
    SqliteSyncStore store(file);
    ASSERT_EQ(store.findAccount(key)->id, 7);
    const AccountInfo info = store.listAccounts().at(0);
    // Holdings are computed from the old rows: 2 items of 1 + 4 and 3 + 2 bytes (the tag "b" plus
    // a multi-byte character is 3 bytes), and "c" adds 1 item and 2 bytes.
    EXPECT_EQ(info.items, 2 + run);
    EXPECT_EQ(info.bytes, 1 + 4 + 3 + 2 + 2 * run);
    EXPECT_FALSE(info.revoked);
    EXPECT_EQ(store.pull(7, "lodgera-stays", 0, 10)->items.size(), 2u + run);
    if (run == 0) {
      // The next number continues from the old last_seq of 2.
      EXPECT_EQ(store.push(7, "lodgera-stays", {{"c", 1, false, "z", 0}})->seq, 3);
    }
  }
}

// Several service processes starting together on an empty database create the schema once.
TEST(PostgresSyncStoreSchema, ConcurrentStartsCreateItOnce) {
  // Four processes, each with its own store on one connection, open the same database at once.
  test::PostgresBackend backend;
  LODGERA_REQUIRE_BACKEND(backend);
  std::atomic<int> opened{0};
  std::vector<std::thread> starts;
  for (int i = 0; i < 4; ++i) {
    starts.emplace_back([&] {
      try {
        // A failed open throws, is reported as a failure, and leaves opened short of 4.
        PostgresSyncStore store(backend.uri, 1);
        store.addAccount();
        ++opened;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (std::thread& t : starts) t.join();
  EXPECT_EQ(opened, 4);
  // Exactly four accounts are expected, so the database the backend gives must start with none.
  EXPECT_EQ(PostgresSyncStore(backend.uri, 1).listAccounts().size(), 4u);
}

TEST(PostgresSyncStoreSchema, RefusesADatabaseFromANewerRelease) {
  test::PostgresBackend backend;
  LODGERA_REQUIRE_BACKEND(backend);
  // Opening once and adding an account makes sure the schema and its version row exist before the
  // version is changed.
  PostgresSyncStore(backend.uri, 1).addAccount();
  PGconn* c = PQconnectdb(backend.uri.c_str());
  // The stored version is set past anything this build knows.
  PQclear(PQexec(c, "UPDATE schema_version SET version = 99"));
  PQfinish(c);
  try {
    PostgresSyncStore store(backend.uri, 1);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    // Opening must fail with a message saying the database is newer.
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
}

// The database restarted or dropped the pooled connections: the next requests are served on new
// ones instead of failing.
TEST(PostgresSyncStorePool, ReplacesConnectionsTheServerDropped) {
  test::PostgresBackend backend;
  LODGERA_REQUIRE_BACKEND(backend);
  PostgresSyncStore store(backend.uri, 2);
  const IssuedKey issued = store.addAccount();
  store.init(issued.account, kApp, "s", "v", false);
  // Two requests at once, so that both pooled connections are open.
  std::thread other([&] { store.pull(issued.account, kApp, 0, 10); });
  store.pull(issued.account, kApp, 0, 10);
  other.join();

  PGconn* admin = PQconnectdb(backend.uri.c_str());
  // Ends every other connection to the test database, so both pooled connections die while the
  // store still holds them.
  PGresult* r = PQexec(admin,
                       "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                       "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
  // At least one connection must have been ended, or the test would prove nothing.
  EXPECT_GE(PQntuples(r), 1);
  PQclear(r);
  PQfinish(admin);

  // Three rounds of a lookup and a push run after the drop; each must succeed with no failed
  // request first.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(store.findAccount(issued.key)->id, issued.account);
    EXPECT_EQ(store.push(issued.account, kApp, {{"t" + std::to_string(i), 1, false, "b", 0}})->accepted.size(), 1u);
  }
}

}  // namespace
}  // namespace lodgera

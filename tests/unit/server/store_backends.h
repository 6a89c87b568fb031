#pragma once
// The two stores the service can run on, each able to give a test a fresh empty store: SQLite in
// a temporary folder, PostgreSQL in a new database of a throwaway server that the test program
// starts once. Where PostgreSQL is not installed its tests are skipped with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_test_support.h"
#include "sqlite_sync_store.h"
#include "support/postgres_cluster.h"
#include "sync_store.h"

namespace lodgera::test {

// The server every PostgreSQL test of this program shares; started on first use.
inline PostgresCluster& sharedPostgres() {
  static PostgresCluster cluster;
  return cluster;
}

struct SqliteBackend {
  static constexpr const char* kName = "sqlite";
  TempFolder folder;
  // Nothing: SQLite is always there.
  std::optional<std::string> unavailable() { return std::nullopt; }
  // Where a new store lives, and the command-line words that name it.
  std::string location() { return (folder.path() / "sync.db").string(); }
  std::vector<std::string> storeArguments() { return {"--data", folder.path().string()}; }
  std::unique_ptr<SyncStore> open() { return std::make_unique<SqliteSyncStore>(folder.path() / "sync.db"); }
};

struct PostgresBackend {
  static constexpr const char* kName = "postgresql";
  std::string uri;
  // Why there is no store: PostgreSQL missing (the test skips) or not starting (it fails).
  std::optional<std::string> unavailable() {
    if (!PostgresCluster::binaries()) return PostgresCluster().problem();
    PostgresCluster& cluster = sharedPostgres();
    if (!cluster.running()) return cluster.problem();
    if (uri.empty()) {
      const std::optional<std::string> made = cluster.createDatabase();
      if (!made) return "cannot create a database: " + cluster.problem();
      uri = *made;
    }
    return std::nullopt;
  }
  std::string location() { return uri; }
  std::vector<std::string> storeArguments() { return {"--database", uri}; }
  std::unique_ptr<SyncStore> open() { return openSyncStore(uri, 4); }
};

// In a test's SetUp: skips when PostgreSQL is not installed, fails when it is but will not run.
#define LODGERA_REQUIRE_BACKEND(backend)                                                     \
  do {                                                                                       \
    if (const std::optional<std::string> why = (backend).unavailable()) {                    \
      if (!::lodgera::test::PostgresCluster::binaries()) GTEST_SKIP() << *why;               \
      FAIL() << *why;                                                                        \
    }                                                                                        \
  } while (false)

using StoreBackends = ::testing::Types<SqliteBackend, PostgresBackend>;

struct BackendNames {
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};

}  // namespace lodgera::test

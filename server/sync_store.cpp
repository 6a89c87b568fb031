/*
 * Makes new account keys from 32 random bytes in URL-safe base64, hashes a key with SHA-256, and
 * picks the store backend from the location's form.
 */
#include "sync_store.h"

#include "account_keys.h"
#include "postgres_sync_store.h"
#include "sqlite_sync_store.h"
#include "sync/base64.h"

namespace lodgera {

std::string newAccountKey() { return base64UrlEncode(randomBytes(32)); }

Bytes accountKeyHash(std::string_view key) { return sha256(bytesOf(key)); }

std::unique_ptr<SyncStore> openSyncStore(const std::string& location, std::size_t connections) {
  // rfind(prefix, 0) == 0 tests only the start of the location, so "data/sync.db" opens as a
  // SQLite file, and `connections` then goes unused.
  if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0) {
    return std::make_unique<PostgresSyncStore>(location, connections);
  }
  return std::make_unique<SqliteSyncStore>(location);
}

}  // namespace lodgera

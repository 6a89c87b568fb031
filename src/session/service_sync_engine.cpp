#include "session/service_sync_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <unordered_map>
#include <unordered_set>

#include "session/secure_store.h"
#include "sync/base64.h"
#include "sync/crypto.h"
#include "session/sync_client.h"
#include "sync/sync_error.h"
#include "sync/sync_protocol.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "session/off_thread.h"

namespace lodgera {

namespace {

constexpr std::size_t kPushBatch = 150;

// Kept as the run's error after a run that had to leave pulled items out, so the status line
// says so until a later run completes without any.
constexpr std::string_view kSyncItemsLeftOut =
    "Some changes from your other devices could not be read and were left out.";

// Item keys in the order they were added, with constant-time membership.
class KeyList {
 public:
  void add(const std::string& key) { keys_.set(key, {}); }
  void remove(const std::string& key) { keys_.erase(key); }
  bool contains(const std::string& key) const { return keys_.contains(key); }
  std::vector<std::string> ordered() const {
    std::vector<std::string> out;
    out.reserve(keys_.size());
    keys_.forEach([&out](const std::string& key, const std::string&) { out.push_back(key); });
    return out;
  }

 private:
  ShadowMap keys_;
};

// The item keys and JSON texts of the database at the start of a run.
struct Snapshot {
  std::vector<std::pair<std::string, std::string>> items;
  std::unordered_map<std::string, std::size_t> index;

  void add(std::string key, std::string json) {
    index.emplace(key, items.size());
    items.emplace_back(std::move(key), std::move(json));
  }
  const std::string* find(const std::string& key) const {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &items[it->second].second;
  }
};

Snapshot takeSnapshot(const RecordDatabase& database, const AppDefinition& definition) {
  Snapshot snapshot;
  for (const CollectionDef& collection : definition.collections) {
    const Table& table = database.table(collection.key);
    snapshot.items.reserve(snapshot.items.size() + table.size());
    for (const Record& record : table) snapshot.add(collection.key + "/" + record.id, record.fields.dump());
  }
  snapshot.add("_settings/all", database.settings().dump());
  snapshot.add("_counters/all", database.counters().dump());
  return snapshot;
}

std::optional<std::int64_t> wholeValue(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX));
  if (value.is_number_float() && std::isfinite(value.get<double>()) && std::fabs(value.get<double>()) < 9.0e18)
    return static_cast<std::int64_t>(std::trunc(value.get<double>()));
  return std::nullopt;
}

// The value a pulled item brings: nothing for a deletion, its record as a JSON object
// otherwise. False when the item cannot be taken: its key or text is not valid UTF-8 (once
// stored, such text makes its document unwritable for good) or its text is not an object.
bool readPulledValue(const SyncPayload& payload, bool deleted, std::optional<Json>& value) {
  value.reset();
  if (!isValidUtf8(payload.key)) return false;
  if (deleted || !payload.json) return true;
  if (!isValidUtf8(*payload.json)) return false;
  value = parseJson(*payload.json);
  return value && value->is_object();
}

// Applies one pulled item (nothing: a deletion) to the database and marks what it changed.
void applyItem(RecordDatabase& database, const AppDefinition& definition, const std::string& key,
               std::optional<Json> value) {
  const std::size_t slash = key.find('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string document = key.substr(0, slash);
  const std::string id = key.substr(slash + 1);
  const bool deleted = !value;
  if (document == "_settings") {
    if (value && value->is_object()) database.setSettings(std::move(*value), false);
    database.markDirty("_settings");
  } else if (document == "_counters") {
    // Counters only ever go up, so two devices never hand out the same running number.
    if (value && value->is_object()) {
      for (auto it = value->begin(); it != value->end(); ++it) {
        const std::optional<std::int64_t> remote = wholeValue(it.value());
        if (remote && database.counter(it.key()) < *remote) database.setCounter(it.key(), *remote, false);
      }
    }
    database.markDirty("_counters");
  } else if (definition.findCollection(document)) {
    if (deleted) {
      if (const Record* existing = database.table(document).find(id)) database.remove(*existing);
    } else {
      database.upsert(Record{document, id, std::move(*value)});
    }
    database.markDirty(document);
  }
}

// The state file's text, or nothing when it is missing, too large or unreadable.
std::optional<std::string> readStateFile(FileStore& store) {
  try {
    const std::filesystem::path file = store.fileOf(kSyncStateDocument);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kSyncStateMaxBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

// Written like every document (temporary file, flush, rename, folder sync), so the file is
// always the old or the new state, but with the state's own size limit.
void writeStateFile(FileStore& store, const std::string& text) {
  if (text.size() > kSyncStateMaxBytes) throw DocumentTooLarge();
  const std::filesystem::path file = store.fileOf(kSyncStateDocument);
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  PosixFileOps ops;
  ops.writeDurably(temporary, text);
  ops.replace(temporary, file);
  ops.syncFolder(file.parent_path());
}

}  // namespace

// A run whose sync was turned off or on again while it waited on the service: it stops and
// leaves the new state alone.
struct Superseded {};

// Everything one run works on; only `shadow`, `adopt` and the cursor outlive it.
struct ServiceSyncEngine::Run {
  SyncTarget target;
  SyncKeys keys;
  std::uint64_t generation = 0;
  SyncAccount account;
  SyncIdentity identity;
  ShadowMap shadow;
  Snapshot snapshot;
  KeyList changed;
  KeyList adopt;
  bool firstJoin = false;
  int applied = 0;
  int skipped = 0;
  // Seals and opens every item of the run with one set of cipher and HMAC contexts.
  std::unique_ptr<SyncSealer> sealer;
};

ServiceSyncEngine::ServiceSyncEngine(std::string appId, std::shared_ptr<FileStore> stateStore,
                                     std::shared_ptr<SecureStore> secrets, std::unique_ptr<SyncClient> client,
                                     const Clock& clock)
    : appId_(std::move(appId)),
      stateStore_(std::move(stateStore)),
      secrets_(std::move(secrets)),
      client_(std::move(client)),
      clock_(clock) {
  files_.setMaxThreadCount(1);
  files_.setExpiryTimeout(-1);
}

ServiceSyncEngine::~ServiceSyncEngine() { files_.waitForDone(); }

QCoro::Task<> ServiceSyncEngine::initialise() { co_await loadState(); }

QCoro::Task<std::optional<std::string>> ServiceSyncEngine::readSecret(std::string_view key) {
  // A store that cannot be read counts as holding nothing.
  std::optional<std::string> value;
  try {
    value = co_await secrets_->read(std::string(key));
  } catch (const std::exception&) {
    value.reset();
  }
  co_return value;
}

QCoro::Task<> ServiceSyncEngine::loadState() {
  if (loaded_) co_return;
  loaded_ = true;
  auto reading = [store = stateStore_] { return readStateFile(*store); };
  std::optional<std::string> text = co_await runOffUiThread(&files_, std::move(reading));
  state_ = text ? parseSyncState(*text) : SyncState{};
  keys_.reset();
  const std::optional<std::string> content = co_await readSecret(kSyncContentKeyStoreKey);
  const std::optional<std::string> tag = co_await readSecret(kSyncTagKeyStoreKey);
  if (content && tag) keys_ = syncKeysFromText(*content, *tag);
  if (state_.legacyContentKey || state_.legacyTagKey) {
    // An earlier release kept the keys in the document itself: move them where keys belong
    // and write the document again without them.
    if (!keys_ && state_.legacyContentKey && state_.legacyTagKey) {
      if (auto legacy = syncKeysFromText(*state_.legacyContentKey, *state_.legacyTagKey)) {
        co_await secrets_->write(std::string(kSyncContentKeyStoreKey), syncKeyText(legacy->content));
        co_await secrets_->write(std::string(kSyncTagKeyStoreKey), syncKeyText(legacy->tag));
        keys_ = legacy;
      }
    }
    state_.legacyContentKey.reset();
    state_.legacyTagKey.reset();
    co_await writeState();
  }
}

QCoro::Task<> ServiceSyncEngine::writeState() {
  auto writing = [store = stateStore_, text = syncStateText(state_)] { writeStateFile(*store, text); };
  co_await runOffUiThread(&files_, std::move(writing));
}

void ServiceSyncEngine::checkCurrent(const Run& run) const {
  if (run.generation != generation_) throw Superseded{};
}

QCoro::Task<> ServiceSyncEngine::resetState() {
  ++generation_;
  state_ = SyncState{};
  keys_.reset();
  co_await secrets_->remove(std::string(kSyncContentKeyStoreKey));
  co_await secrets_->remove(std::string(kSyncTagKeyStoreKey));
}

QCoro::Task<std::string> ServiceSyncEngine::deviceId() {
  std::optional<std::string> id = co_await readSecret(kDeviceIdStoreKey);
  if (id && isValidDeviceId(*id)) co_return *id;
  std::string fresh = newDeviceId();
  co_await secrets_->write(std::string(kDeviceIdStoreKey), fresh);
  co_return fresh;
}

QCoro::Task<SyncAccount> ServiceSyncEngine::keptAccount() {
  std::optional<std::string> address = co_await readSecret(kSyncAddressStoreKey);
  std::optional<std::string> key = co_await readSecret(kSyncAccountStoreKey);
  co_return SyncAccount{address.value_or(std::string()), key.value_or(std::string())};
}

QCoro::Task<SyncKeys> ServiceSyncEngine::derive(std::string password, Bytes salt) {
  // Tens of milliseconds of hashing: done on a worker so the window stays responsive.
  auto hashing = [password = std::move(password), salt = std::move(salt)] { return deriveSyncKeys(password, salt); };
  co_return co_await runOffUiThread(std::move(hashing));
}

QCoro::Task<> ServiceSyncEngine::turnOn(SyncSetup setup) {
  co_await loadState();
  checkSyncPassword(setup.password);
  // What the dialog gave, else what the device kept from an earlier turn-on.
  SyncAccount kept = co_await keptAccount();
  SyncAccount account{std::string(trimWhiteSpace(setup.serviceAddress)), std::string(trimWhiteSpace(setup.accountKey))};
  if (account.serviceAddress.empty()) account.serviceAddress = kept.serviceAddress;
  if (account.accountKey.empty()) account.accountKey = kept.accountKey;
  if (account.serviceAddress.empty() || account.accountKey.empty()) throw SyncError(std::string(kSyncNoAccount));
  // g++ 12 mishandles an await inside a braced initialiser: each await is its own statement.
  std::string device = co_await deviceId();
  const SyncIdentity identity{account.accountKey, std::move(device), appId_};
  const std::string& address = account.serviceAddress;

  Json reply = co_await client_->call(address, "state", syncRequest(identity));
  SyncStateReply service = readStateReply(reply);
  SyncKeys keys;
  if (!service.ready || setup.reset) {
    Bytes salt = newSyncSalt();
    const std::string saltText = base64Encode(salt);
    keys = co_await derive(setup.password, std::move(salt));
    Json init = syncInitRequest(identity, saltText, makeVerifier(keys), setup.reset);
    co_await client_->call(address, "init", std::move(init));
    reply = co_await client_->call(address, "state", syncRequest(identity));
    service = readStateReply(reply);
  } else {
    std::optional<Bytes> salt = base64Decode(service.salt);
    if (!salt) throw SyncError(std::string(kSyncWrongPassword));
    keys = co_await derive(setup.password, std::move(*salt));
    if (!checkVerifier(keys, service.verifier)) throw SyncError(std::string(kSyncWrongPassword));
  }

  co_await secrets_->write(std::string(kSyncAddressStoreKey), account.serviceAddress);
  co_await secrets_->write(std::string(kSyncAccountStoreKey), account.accountKey);
  co_await secrets_->write(std::string(kSyncContentKeyStoreKey), syncKeyText(keys.content));
  co_await secrets_->write(std::string(kSyncTagKeyStoreKey), syncKeyText(keys.tag));
  // A fresh state: the next run is a first join, which takes the service's versions.
  ++generation_;
  state_ = SyncState{};
  state_.on = true;
  state_.verifier = service.verifier;
  state_.cursor = 0;
  keys_ = keys;
  co_await writeState();
}

QCoro::Task<> ServiceSyncEngine::turnOff() {
  co_await loadState();
  co_await resetState();
  co_await writeState();
}

QCoro::Task<SyncRunResult> ServiceSyncEngine::run(SyncTarget target) {
  co_await loadState();
  if (!isOn()) co_return SyncRunResult{};
  Run run{std::move(target), *keys_, generation_, {}, {}, {}, {}, {}, {}, false, 0, 0, nullptr};
  run.sealer = std::make_unique<SyncSealer>(run.keys);
  std::optional<std::string> failure;
  try {
    run.account = co_await keptAccount();
    if (run.account.serviceAddress.empty() || run.account.accountKey.empty())
      throw SyncError(std::string(kSyncNoAccount));
    std::string device = co_await deviceId();
    run.identity = SyncIdentity{run.account.accountKey, std::move(device), appId_};
    run.shadow = state_.shadow;
    run.snapshot = takeSnapshot(run.target.database, run.target.definition);
    // Changed here since the last sync: new or edited items, then items deleted here.
    for (const auto& [key, json] : run.snapshot.items) {
      const std::string* hash = run.shadow.find(key);
      if (!hash || *hash != sha1Hex(json)) run.changed.add(key);
    }
    run.shadow.forEach([&run](const std::string& key, const std::string&) {
      if (!run.snapshot.find(key)) run.changed.add(key);
    });
    for (const std::string& key : state_.adopt) run.adopt.add(key);
    run.firstJoin = !state_.joined;

    co_await pull(run);
    co_await push(run);
    if (run.applied > 0 && run.target.saveApplied) co_await run.target.saveApplied();
    checkCurrent(run);
    state_.shadow = std::move(run.shadow);
    state_.adopt = run.adopt.ordered();
    state_.joined = true;
    state_.last = nowMs();
    state_.error.reset();
    if (run.skipped > 0) state_.error = std::string(kSyncItemsLeftOut);
    co_await writeState();
    co_return SyncRunResult{run.applied, run.skipped};
  } catch (const SyncError& error) {
    failure = error.what();
  } catch (const Superseded&) {
    // What it applied is still in memory and dirty; the controller writes it.
    co_return SyncRunResult{run.applied, run.skipped};
  }
  // What the failed run applied is written before the cursor that moved past it.
  if (run.applied > 0 && run.target.saveApplied) {
    const std::uint64_t failedIn = generation_;
    co_await run.target.saveApplied();
    if (generation_ != failedIn) co_return SyncRunResult{run.applied, run.skipped};
  }
  state_.error = *failure;
  co_await writeState();
  co_return SyncRunResult{run.applied, run.skipped};
}

QCoro::Task<> ServiceSyncEngine::pull(Run& run) {
  while (true) {
    Json answer = co_await client_->call(run.account.serviceAddress, "pull", syncPullRequest(run.identity, state_.cursor));
    checkCurrent(run);
    const SyncPullReply reply = readPullReply(answer);
    if (reply.verifier && state_.verifier && *reply.verifier != *state_.verifier) {
      // Another device set a new password: these keys no longer open what it writes.
      co_await resetState();
      throw SyncError(std::string(kSyncPasswordChanged));
    }
    for (const SyncPullItem& item : reply.items) {
      // An item that cannot be taken is counted and passed over; the run goes on, and the
      // cursor moves past it like past any other item.
      const std::optional<SyncPayload> payload = openPayload(*run.sealer, item.blob);
      std::optional<Json> value;
      if (!payload || !readPulledValue(*payload, item.deleted, value)) {
        ++run.skipped;
        continue;
      }
      const std::string& key = payload->key;
      // A local change since the last sync wins over the service's version, unless the service
      // refused that change before or this device is joining.
      if (run.changed.contains(key) && !run.adopt.contains(key) && !run.firstJoin) continue;
      run.changed.remove(key);
      run.adopt.remove(key);
      if (value) {
        run.shadow.set(key, sha1Hex(*payload->json));
      } else {
        run.shadow.erase(key);
      }
      applyItem(run.target.database, run.target.definition, key, std::move(value));
      ++run.applied;
    }
    if (reply.seq) state_.cursor = *reply.seq;
    if (!reply.more) break;
  }
}

QCoro::Task<> ServiceSyncEngine::push(Run& run) {
  const std::vector<std::string> keys = run.changed.ordered();
  for (std::size_t start = 0; start < keys.size(); start += kPushBatch) {
    const std::size_t end = std::min(keys.size(), start + kPushBatch);
    std::vector<SyncPushItem> items;
    std::vector<std::optional<std::string>> texts;
    items.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      std::optional<std::string> json;
      if (const std::string* text = run.snapshot.find(keys[i])) json = *text;
      // Revisions keep growing even for items prepared within one millisecond.
      lastRev_ = std::max(nowMs(), lastRev_ + 1);
      items.push_back(sealPushItem(*run.sealer, SyncPayload{keys[i], json}, lastRev_));
      texts.push_back(std::move(json));
    }
    Json answer = co_await client_->push(run.account.serviceAddress, run.identity, items);
    checkCurrent(run);
    const SyncPushReply reply = readPushReply(answer);
    const std::unordered_set<std::string> accepted(reply.accepted.begin(), reply.accepted.end());
    bool allAccepted = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string& key = keys[start + i];
      if (!accepted.count(items[i].tag)) {
        // The service holds a newer version: read it from the beginning and take it next run.
        run.adopt.add(key);
        state_.cursor = 0;
        allAccepted = false;
      } else if (texts[i]) {
        run.shadow.set(key, sha1Hex(*texts[i]));
      } else {
        run.shadow.erase(key);
      }
    }
    // Nobody else wrote between our last read and this push: skip reading our own items back.
    const auto acceptedCount = static_cast<std::int64_t>(reply.accepted.size());
    if (reply.seq && allAccepted && state_.cursor == *reply.seq - acceptedCount) state_.cursor = *reply.seq;
  }
}

}  // namespace lodgera

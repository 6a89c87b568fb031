// The engine's rules against an in-memory service, for the cases a real service does not
// produce on demand: one clock millisecond, damaged items, a failure half-way through a pull,
// state written by an earlier release.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/database_io.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "support/run_sync.h"
#include "sync/base64.h"
#include "sync/crypto.h"
#include "session/service_sync_engine.h"
#include "session/sync_client.h"
#include "sync/sync_error.h"
#include "sync/sync_keys.h"
#include "sync/sync_protocol.h"

namespace lodgera {
namespace {

namespace fs = std::filesystem;
using testing::runSync;

// Keeps items like the real service (accepted above the stored rev, numbered in turn, pages
// of `pageItems`) and can fail a chosen call.
class FakeService {
 public:
  // Logs every operation and body first, so `failCall` counts this call and a failed call still
  // shows in `calls` and `requests`. A pull walks `log` in position order from the first position
  // above `since`. With `pageItems` 3 and items at 1..5, a pull since 0 returns 1..3 with more set
  // and seq 3; a pull since 3 returns 4 and 5 with seq 5.
  Json handle(const std::string& operation, const Json& body) {
    calls.push_back(operation);
    requests.push_back(body);
    // The throw comes before any stored state changes, so a failed call leaves salt, verifier,
    // revs and log as they were.
    if (failCall && calls.size() == *failCall) throw SyncError(std::string(kSyncNoConnection));
    Json reply = Json::object();
    if (operation == "state") {
      // The service counts as set up only once a verifier is stored; before that, the reply
      // carries no salt or verifier.
      reply["ready"] = !verifier.empty();
      if (!verifier.empty()) {
        reply["salt"] = salt;
        reply["verifier"] = verifier;
      }
    } else if (operation == "init") {
      salt = body["salt"];
      verifier = body["verifier"];
    } else if (operation == "pull") {
      const auto since = body["since"].get<std::int64_t>();
      Json items = Json::array();
      std::int64_t upTo = seq;
      for (const auto& [at, item] : log)
        if (at > since) {
          // A full page is noticed only at the next item above `since`, so `more` is set only when
          // at least one item is left over. Exactly `pageItems` remaining items come back without
          // it.
          if (items.size() == pageItems) {
            reply["more"] = true;
            break;
          }
          items.push_back(item);
          upTo = at;
        }
      reply["verifier"] = verifier;
      reply["items"] = items;
      // When a page is cut short, the returned seq is the last item handed out, so the next pull
      // resumes right after it. Otherwise seq is the newest position, even when no item was
      // returned.
      reply["seq"] = reply.contains("more") ? upTo : seq;
    } else if (operation == "push") {
      Json accepted = Json::array();
      for (const Json& item : body["items"]) {
        const std::string tag = item["k"];
        // An item whose rev is not above the stored rev for its tag is dropped silently and left
        // out of `accepted`. Two pushes at rev 5 store only the first.
        if (revs.count(tag) && revs[tag] >= item["rev"].get<std::int64_t>()) continue;
        revs[tag] = item["rev"];
        // Removing the tag's older entry keeps at most one log entry per tag. The new version
        // moves to the end under the next seq, so a puller past the old position still sees it.
        for (auto it = log.begin(); it != log.end(); ++it)
          if (it->second["k"] == tag) {
            log.erase(it);
            break;
          }
        log[++seq] = item;
        accepted.push_back(tag);
      }
      reply["accepted"] = accepted;
      reply["seq"] = seq;
    }
    return reply;
  }

  // Stores an item as another device would have pushed it.
  void addItem(const Json& item) {
    // Unlike a push, there is no rev check and no removal of an earlier entry for the tag; the
    // item always goes in at the next position.
    revs[item["k"]] = item["rev"];
    log[++seq] = item;
  }

  // Both are empty until an init, and while the verifier is empty, state replies report not ready.
  std::string salt, verifier;
  // Highest accepted rev per tag, checked on push.
  std::map<std::string, std::int64_t> revs;
  // Items keyed by the position they were stored at; the ordered map gives pulls their order.
  std::map<std::int64_t, Json> log;
  // Last position handed out; the next stored item gets seq + 1.
  std::int64_t seq = 0;
  std::size_t pageItems = 1000;
  std::optional<std::size_t> failCall;  // 1-based index into `calls`
  std::vector<std::string> calls;
  std::vector<Json> requests;
};

// Hands each call straight to the shared service, ignoring the first string argument. Push builds
// its body with `syncPushRequest`, so the service reads the same members a real push request
// carries.
class FakeClient final : public SyncClient {
 public:
  explicit FakeClient(std::shared_ptr<FakeService> service) : service_(std::move(service)) {}
  QCoro::Task<Json> call(std::string, std::string operation, Json body) override {
    co_return service_->handle(operation, body);
  }
  QCoro::Task<Json> push(std::string, const SyncIdentity& identity, const std::vector<SyncPushItem>& items) override {
    co_return service_->handle("push", syncPushRequest(identity, items));
  }

 private:
  std::shared_ptr<FakeService> service_;
};

// Each test gets its own folder under the temp directory, named with nine random bytes, and a
// clock fixed at one moment. The service and secret store are shared pointers held by the fixture.
// So `makeEngine` can build a fresh engine over the same service, secrets and folder, as a restart
// would.
class SyncEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("lodgera-engine-" + base64UrlEncode(randomBytes(9)));
    makeEngine();
  }
  void TearDown() override {
    // The engine is destroyed first, because its file store points into the folder that is removed
    // next.
    engine_.reset();
    fs::remove_all(folder_);
  }
  void makeEngine() {
    engine_ = std::make_unique<ServiceSyncEngine>(
        "lodgera-stays", std::make_shared<FileStore>("lodgera-stays", [f = folder_] { return f; }), secrets_,
        std::make_unique<FakeClient>(service_), clock_);
  }
  void turnOn() { runSync(engine_->turnOn(SyncSetup{"password1", "http://service.test", "account-key", false})); }
  // Reads back the keys that turnOn left in the secret store; `at` throws if either one is
  // missing.
  SyncKeys keys() {
    const auto& kept = secrets_->values();
    return *syncKeysFromText(kept.at(std::string(kSyncContentKeyStoreKey)), kept.at(std::string(kSyncTagKeyStoreKey)));
  }
  // Seals a payload as the engine would and lays it out with the member names the fake service
  // reads. A null json gives a deletion.
  Json pushItem(const std::string& key, const std::optional<std::string>& json, std::int64_t rev) {
    const SyncPushItem item = sealPushItem(keys(), SyncPayload{key, json}, rev);
    return Json{{"k", item.tag}, {"rev", item.rev}, {"del", item.deleted}, {"blob", item.blob}};
  }
  // Counts each save the engine asks for in `saves_`, and returns only the number of items
  // applied.
  int run() {
    SyncTarget target{db_, definition_, [this]() -> QCoro::Task<> {
                        ++saves_;
                        co_return;
                      }};
    return runSync(engine_->run(std::move(target))).applied;
  }
  std::string stateText() {
    std::ifstream in(folder_ / "lodgera-stays" / "sync-state.json.json");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
  // The engine's revisions come out at this value divided by 1000, that is 1'700'000'000'000, as
  // the first test checks.
  FixedClock clock_{*parseIsoDate("2024-05-10"), 1'700'000'000'000'000};
  AppDefinition definition_ = buildHotelDefinition();
  RecordDatabase db_{clock_};
  std::shared_ptr<MemorySecureStore> secrets_ = std::make_shared<MemorySecureStore>();
  std::shared_ptr<FakeService> service_ = std::make_shared<FakeService>();
  std::unique_ptr<ServiceSyncEngine> engine_;
  int saves_ = 0;
};

TEST_F(SyncEngineTest, ItemsOfOneMillisecondGetConsecutiveRevisionsAndABadDeviceIdIsReplaced) {
  runSync(secrets_->write(std::string(kDeviceIdStoreKey), "too-short"));
  turnOn();
  db_.insert("guests", Json{{"name", "Ann"}});
  db_.insert("guests", Json{{"name", "Bob"}});
  // Nothing is on the service yet, so the run applies nothing and only pushes.
  EXPECT_EQ(run(), 0);
  const Json& push = service_->requests.back();
  ASSERT_EQ(push["items"].size(), 4u);  // two guests, settings, counters
  // All four items are sealed within one clock millisecond, yet each gets the next rev:
  // 1'700'000'000'000, then ...001, ...002 and ...003.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(push["items"][i]["rev"], 1'700'000'000'000 + i);

  const std::string device = secrets_->values().at(std::string(kDeviceIdStoreKey));
  EXPECT_EQ(device.size(), 32u);
  EXPECT_TRUE(isValidDeviceId(device));
  for (const Json& request : service_->requests) {
    EXPECT_EQ(request["device_id"], device);
    EXPECT_EQ(request["account"], "account-key");
    EXPECT_EQ(request["app"], "lodgera-stays");
  }
}

TEST_F(SyncEngineTest, DamagedAndForeignItemsAreSkippedOrIgnored) {
  turnOn();
  EXPECT_EQ(run(), 0);
  Json damaged = pushItem("guests/g1", R"({"name":"Eve"})", 5);
  // Replacing the first four Base64 characters rewrites the envelope's first three bytes, which
  // are part of its 12-byte nonce, so it no longer opens.
  damaged["blob"] = "AAAA" + damaged["blob"].get<std::string>().substr(4);
  service_->addItem(damaged);
  // An unknown collection and a key without a slash are counted as applied but written nowhere.
  service_->addItem(pushItem("spaceships/x1", R"({"name":"Enterprise"})", 5));
  service_->addItem(pushItem("noslash", R"({"name":"?"})", 5));
  service_->addItem(pushItem("guests/g2", R"({"name":"Finn"})", 5));
  // Clears the dirty marks left by the first run, so the check below sees only what this pull
  // marked.
  db_.takeDirty();
  EXPECT_EQ(run(), 3);  // the damaged envelope is not counted
  EXPECT_EQ(db_.table("guests").size(), 1u);
  EXPECT_EQ(readText(*db_.table("guests").find("g2"), "name"), "Finn");
  EXPECT_EQ(db_.dirty(), (std::vector<std::string>{"guests"}));
  EXPECT_EQ(db_.tableKeys(), (std::vector<std::string>{"guests"}));  // no table for the unknown collection
  // The count covers both runs, and only one of them asked for a save.
  EXPECT_EQ(saves_, 1);
}

TEST_F(SyncEngineTest, ItemsThatCannotBeTakenAreCountedNeverWrittenAndTheStatusSaysSo) {
  turnOn();
  EXPECT_EQ(run(), 0);
  // An item sealed as another device would seal it, but around any plaintext.
  const auto sealed = [this](const std::string& key, const std::string& plain) {
    // Tag and rev as another device would write them, around plaintext that `pushItem` could not
    // produce.
    return Json{{"k", itemTag(keys(), key)}, {"rev", 5}, {"del", false}, {"blob", sealText(keys(), plain)}};
  };
  Json damaged = pushItem("guests/g1", R"({"name":"Eve"})", 5);
  damaged["blob"] = "AAAA" + damaged["blob"].get<std::string>().substr(4);
  const std::vector<Json> bad = {
      damaged,
      // A name holding an encoded surrogate, and the same surrogate written as an escape.
      sealed("guests/g2", "{\"key\":\"guests/g2\",\"json\":\"{\\\"name\\\":\\\"B\xED\xA0\x80\\\"}\"}"),
      sealed("guests/g3", R"({"key":"guests/g3","json":"{\"name\":\"C\\ud800\"}"})"),
      // A record that is not a JSON object, settings that are not one.
      pushItem("guests/g4", R"(["Dan"])", 5),
      pushItem("_settings/all", R"("dark")", 5),
  };
  for (const Json& item : bad) service_->addItem(item);
  service_->addItem(pushItem("guests/g5", R"({"name":"Finn"})", 5));
  // Taken before the run, to show that the string settings payload leaves the settings untouched.
  const Json settingsBefore = db_.settings();
  db_.takeDirty();

  // Runs the engine directly rather than through `run()`, to see the skipped count as well as the
  // applied one.
  SyncTarget target{db_, definition_, [this]() -> QCoro::Task<> {
                      ++saves_;
                      co_return;
                    }};
  const SyncRunResult result = runSync(engine_->run(std::move(target)));
  // The run went on past them: the good item came in and the run completed.
  EXPECT_EQ(result.applied, 1);
  EXPECT_EQ(result.skipped, static_cast<int>(bad.size()));
  ASSERT_EQ(db_.table("guests").size(), 1u);
  EXPECT_EQ(readText(*db_.table("guests").find("g5"), "name"), "Finn");
  EXPECT_EQ(db_.settings(), settingsBefore);
  EXPECT_EQ(db_.dirty(), (std::vector<std::string>{"guests"}));
  // Skipped keys get no shadow entry, so nothing records them as matching the service.
  for (const char* key : {"guests/g1", "guests/g2", "guests/g3", "guests/g4"})
    EXPECT_FALSE(engine_->state().shadow.contains(key)) << key;
  EXPECT_TRUE(engine_->state().shadow.contains("guests/g5"));
  // The cursor still reaches the service's newest position, so the skipped items are not pulled
  // again.
  EXPECT_EQ(engine_->state().cursor, service_->seq);
  EXPECT_EQ(engine_->lastError(), "Some changes from your other devices could not be read and were left out.");
  // The message is also written to the state document, so it outlives the engine.
  EXPECT_NE(stateText().find("\"error\":\"Some changes from your other devices"), std::string::npos);
  EXPECT_TRUE(engine_->lastSyncedMs().has_value());

  // The next run finds nothing it cannot take and clears the message.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(engine_->lastError(), "");
}

TEST_F(SyncEngineTest, AFailedPullKeepsItsCursorAndWritesWhatItAppliedFirst) {
  turnOn();
  EXPECT_EQ(run(), 0);
  // Five new items take the five positions after the cursor, each at rev 9.
  for (int i = 0; i < 5; ++i) service_->addItem(pushItem("guests/r" + std::to_string(i), R"({"name":"R"})", 9));
  service_->pageItems = 3;
  const std::int64_t cursorBefore = engine_->state().cursor;
  const ShadowMap shadowBefore = engine_->state().shadow;
  // Set to two calls past those made so far: the run's first pull gets r0..r2, and the second pull
  // throws.
  service_->failCall = service_->calls.size() + 2;  // the second page
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(engine_->lastError(), kSyncNoConnection);
  EXPECT_TRUE(engine_->isOn());
  // The cursor keeps the first page's end, cursorBefore + 3, so the next run asks only for r3 and
  // r4.
  EXPECT_EQ(engine_->state().cursor, cursorBefore + 3);
  // The shadow is left as it was, so the three applied records still read as local changes.
  EXPECT_EQ(engine_->state().shadow, shadowBefore);
  EXPECT_NE(stateText().find("\"error\":\"No connection."), std::string::npos);

  service_->failCall.reset();
  // The three applied records differ from the old shadow, so they go out again; nothing lost.
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(db_.table("guests").size(), 5u);
  EXPECT_EQ(engine_->lastError(), "");
  // Five guests plus the two entries for settings and counters.
  EXPECT_EQ(engine_->state().shadow.size(), 7u);
}

TEST_F(SyncEngineTest, KeysFromAnEarlierReleaseMoveToTheSecureStore) {
  turnOn();
  const SyncKeys kept = keys();
  // The document as an earlier release wrote it, with the keys inside; the store without them.
  fs::path file = folder_ / "lodgera-stays" / "sync-state.json.json";
  // Writes the document by hand, with the keys in members k and m and the service's verifier,
  // before the keys are taken out of the secure store.
  std::ofstream(file) << R"({"on":true,"v":")" << service_->verifier << R"(","cursor":0,"shadow":{},"k":")"
                      << syncKeyText(kept.content) << R"(","m":")" << syncKeyText(kept.tag) << R"("})";
  runSync(secrets_->remove(std::string(kSyncContentKeyStoreKey)));
  runSync(secrets_->remove(std::string(kSyncTagKeyStoreKey)));
  makeEngine();
  // initialise, not turnOn, reads the document and moves its keys into the secure store.
  runSync(engine_->initialise());
  EXPECT_TRUE(engine_->isOn());
  EXPECT_EQ(keys(), kept);
  // The rewritten document no longer has a k member.
  EXPECT_EQ(stateText().find("\"k\""), std::string::npos);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(engine_->lastError(), "");
}

TEST_F(SyncEngineTest, WithoutAnAccountSyncCannotTurnOnOrRun) {
  try {
    // A blank address and an empty account key are refused before any request goes out.
    runSync(engine_->turnOn(SyncSetup{"password1", " ", "", false}));
    ADD_FAILURE();
  } catch (const SyncError& e) {
    EXPECT_EQ(std::string(e.what()), "Enter the sync service address and the account key.");
  }
  EXPECT_TRUE(service_->calls.empty());
  turnOn();
  // With the account key removed from the secure store after turning on, a run applies nothing and
  // records the same message instead of throwing.
  runSync(secrets_->remove(std::string(kSyncAccountStoreKey)));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(engine_->lastError(), "Enter the sync service address and the account key.");
}

}  // namespace
}  // namespace lodgera

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

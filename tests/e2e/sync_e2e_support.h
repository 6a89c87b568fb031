#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/app_controller.h"
#include "core/database_io.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "support/run_sync.h"
#include "sync/base64.h"
#include "sync/crypto.h"
#include "session/service_sync_engine.h"
#include "session/sync_client.h"

namespace lodgera::e2e {

namespace fs = std::filesystem;
using testing::runSync;

// Lets Qt deliver network replies and timers for about `ms` milliseconds.
inline void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A folder of its own under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() : path_(fs::temp_directory_path() / ("lodgera-e2e-" + base64UrlEncode(randomBytes(9)))) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The real sync service in a child process, on a loopback port.
class ServerProcess {
 public:
  // Starts the program; its first stdout line names the port it bound.
  explicit ServerProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(LODGERA_SYNC_SERVER)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(LODGERA_SYNC_SERVER, argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    const std::optional<std::string> line = nextLine(10'000);
    if (line && line->rfind("listening on ", 0) == 0) port_ = std::stoi(line->substr(line->rfind(':') + 1));
  }
  ~ServerProcess() {
    kill(SIGKILL);
    if (out_ >= 0) close(out_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }

  // The next stdout line, waiting at most `ms` milliseconds while Qt keeps running.
  std::optional<std::string> nextLine(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        char c[256];
        const ssize_t n = read(out_, c, sizeof c);
        if (n <= 0) return std::nullopt;
        buffer_.append(c, static_cast<std::size_t>(n));
        continue;
      }
      if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  // Sends `signal` and waits for the process to end.
  void kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string buffer_;
};

// The service's database with one account: serves, stops and starts again on the same file.
class Service {
 public:
  Service() : db_((folder_.path() / "sync.db").string()) {
    const std::string command = std::string(LODGERA_SYNC_SERVER) + " --db '" + db_ + "' add-account 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {};
    if (pipe && std::fgets(line, sizeof line, pipe)) accountKey_ = line;
    if (pipe) pclose(pipe);
    while (!accountKey_.empty() && (accountKey_.back() == '\n' || accountKey_.back() == '\r')) accountKey_.pop_back();
  }

  // Serves on `port` (0: any free port, then that port at every later start).
  ServerProcess& start(std::vector<std::string> extra = {}) {
    process_.reset();
    std::vector<std::string> args{"--db", db_, "--listen", "127.0.0.1:" + std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ServerProcess>(args);
    if (port_ == 0) port_ = process_->port();
    return *process_;
  }
  void stop(int signal = SIGTERM) {
    if (process_) process_->kill(signal);
    process_.reset();
  }
  ServerProcess& process() { return *process_; }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& accountKey() const { return accountKey_; }
  // Every byte the service has on disk: the database and its write-ahead log.
  std::string storedBytes() const {
    std::string all;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::ifstream in(db_ + suffix, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

 private:
  TempFolder folder_;
  std::string db_;
  std::string accountKey_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

// Forwards to the real client and keeps how many items each push carried.
class RecordingClient final : public SyncClient {
 public:
  QCoro::Task<Json> call(std::string baseAddress, std::string operation, Json body) override {
    if (operation == "push") pushSizes.push_back(body["items"].size());
    calls.push_back(operation);
    co_return co_await SyncClient::call(std::move(baseAddress), std::move(operation), std::move(body));
  }
  QCoro::Task<Json> push(std::string baseAddress, const SyncIdentity& identity,
                         const std::vector<SyncPushItem>& items) override {
    pushSizes.push_back(items.size());
    calls.push_back("push");
    co_return co_await SyncClient::push(std::move(baseAddress), identity, items);
  }
  std::vector<std::size_t> pushSizes;
  std::vector<std::string> calls;
};

// A clock that runs at the system's pace from a chosen offset, so one device can lag behind.
class OffsetClock final : public Clock {
 public:
  explicit OffsetClock(std::int64_t offsetMicros = 0) : offset_(offsetMicros) {}
  Date today() const override { return systemClock().today(); }
  std::int64_t nowMicros() const override { return systemClock().nowMicros() + offset_; }

 private:
  std::int64_t offset_;
};

// One device: its own data folder, secure store, controller and engine.
class Device {
 public:
  explicit Device(std::int64_t clockOffsetMicros = 0) : clock_(clockOffsetMicros) {
    secrets_ = std::make_shared<MemorySecureStore>();
    makeController();
  }
  ~Device() { controller_.reset(); }

  // A restart of the program: the same folder and secure store, a fresh controller and engine
  // that load what the last one wrote; waits for the run that start-up begins when sync is on.
  void restart() {
    controller_.reset();
    makeController();
    runSync(controller_->startUp());
    while (controller_->syncing()) spin(10);
  }

  AppController& app() { return *controller_; }
  RecordDatabase& db() { return controller_->database(); }
  ServiceSyncEngine& engine() { return *engine_; }
  RecordingClient& client() { return *client_; }
  MemorySecureStore& secrets() { return *secrets_; }
  const fs::path& folder() const { return folder_.path(); }

  void turnOn(const Service& service, const std::string& password = "correct horse", bool reset = false) {
    runSync(controller_->turnSyncOn(SyncSetup{password, service.address(), service.accountKey(), reset}));
  }
  void sync() { runSync(controller_->syncNow()); }

  Record addGuest(const std::string& name, Json extra = Json::object()) {
    Json values = std::move(extra);
    values["name"] = name;
    return runSync(controller_->save(controller_->newRecord(controller_->definition().collection("guests"), values)));
  }
  const Record* guestNamed(const std::string& name) {
    for (const Record& r : db().table("guests"))
      if (readText(r, "name") == name) return &r;
    return nullptr;
  }
  void edit(Record record, const std::string& key, Json value) {
    record.set(key, std::move(value));
    runSync(controller_->save(std::move(record)));
  }

  // Every synced item as key → JSON text: what two devices must agree on.
  std::map<std::string, std::string> items() {
    std::map<std::string, std::string> out;
    for (const CollectionDef& c : controller_->definition().collections)
      for (const Record& r : db().table(c.key)) out[c.key + "/" + r.id] = r.fields.dump();
    out["_settings/all"] = db().settings().dump();
    out["_counters/all"] = db().counters().dump();
    return out;
  }
  // The same as a fresh start of the program would read from the data folder.
  std::map<std::string, std::string> itemsOnDisk() {
    FileStore store("lodgera-stays", [f = folder_.path()] { return f; });
    const RecordDatabase loaded = loadDatabase(store, controller_->definition(), clock_);
    std::map<std::string, std::string> out;
    for (const CollectionDef& c : controller_->definition().collections)
      for (const Record& r : loaded.table(c.key)) out[c.key + "/" + r.id] = r.fields.dump();
    out["_settings/all"] = loaded.settings().dump();
    out["_counters/all"] = loaded.counters().dump();
    return out;
  }

 private:
  void makeController() {
    auto store = std::make_shared<FileStore>("lodgera-stays", [f = folder_.path()] { return f; });
    controller_ = std::make_unique<AppController>(buildHotelDefinition(), store, clock_);
    auto client = std::make_unique<RecordingClient>();
    client_ = client.get();
    auto engine = std::make_unique<ServiceSyncEngine>(
        "lodgera-stays", std::make_shared<FileStore>("lodgera-stays", [f = folder_.path()] { return f; }), secrets_,
        std::move(client), clock_);
    engine_ = engine.get();
    controller_->setSyncEngine(std::move(engine));
    // Runs start only when a test asks for them.
    controller_->setSyncIntervals(3'600'000, 3'600'000);
  }

  TempFolder folder_;
  OffsetClock clock_;
  std::shared_ptr<MemorySecureStore> secrets_;
  std::unique_ptr<AppController> controller_;
  ServiceSyncEngine* engine_ = nullptr;
  RecordingClient* client_ = nullptr;
};

}  // namespace lodgera::e2e

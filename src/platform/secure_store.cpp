/*
 * Keeps string secrets by key in one of three stores: a plain in-memory map, a JSON file, or the
 * system keychain through QtKeychain, which falls back to that file. The file store has no cache:
 * every call reads and parses the whole file, and each write or remove rewrites the whole object
 * through writeFileDurably. The keychain store runs one QtKeychain job per call and awaits the
 * job's finished signal. Once an error shows the keychain is absent, the store uses the file for
 * every later call on that object. makeSecureStore builds the keychain store over
 * "secure-store.v1" in the data folder.
 */
#include "platform/secure_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <fstream>
#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <sstream>
#include <stdexcept>

#include "core/file_store.h"

namespace lodgera {

// A missing key gives nullopt. A present key gives a copy of its value, which may be an empty
// string.
QCoro::Task<std::optional<std::string>> MemorySecureStore::read(std::string key) {
  auto it = values_.find(key);
  co_return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

QCoro::Task<> MemorySecureStore::write(std::string key, std::string value) {
  values_[key] = std::move(value);
  co_return;
}

QCoro::Task<> MemorySecureStore::remove(std::string key) {
  values_.erase(key);
  co_return;
}

FileSecureStore::FileSecureStore(std::filesystem::path file, std::shared_ptr<FileOps> ops)
    : file_(std::move(file)), ops_(std::move(ops)) {}

// A file that is missing or cannot be opened reads as an empty map, so the first write creates it.
std::map<std::string, std::string> FileSecureStore::loadAll() const {
  std::map<std::string, std::string> out;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return out;
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With the exception flag off, malformed JSON yields a discarded value instead of throwing; it
  // fails the object check and reads as empty.
  auto parsed = nlohmann::json::parse(buffer.str(), nullptr, false);
  if (!parsed.is_object()) return out;
  // Members that are not strings are skipped, so {"a":"x","b":1} loads as just a→x.
  for (auto it = parsed.begin(); it != parsed.end(); ++it)
    if (it->is_string()) out[it.key()] = it->get<std::string>();
  return out;
}

// Every pair is written again, so the file always holds the full map passed in.
void FileSecureStore::saveAll(const std::map<std::string, std::string>& values) const {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [k, v] : values) doc[k] = v;
  // This overload throws std::filesystem::filesystem_error if the folder cannot be created, before
  // anything is written.
  std::filesystem::create_directories(file_.parent_path());
  // A temporary file left by a crash goes first, so the one written is created afresh with
  // mode 0600 whoever made the old one.
  auto temp = file_;
  temp += ".tmp";
  std::error_code ignored;
  // The error_code overload makes a missing temporary file, the usual case, a no-op instead of an
  // exception.
  std::filesystem::remove(temp, ignored);
  writeFileDurably(*ops_, file_, doc.dump());
}

QCoro::Task<std::optional<std::string>> FileSecureStore::read(std::string key) {
  auto all = loadAll();
  auto it = all.find(key);
  co_return it == all.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Read-modify-write of the whole map. A file that reads as empty is replaced by one holding only
// this key.
QCoro::Task<> FileSecureStore::write(std::string key, std::string value) {
  auto all = loadAll();
  all[key] = std::move(value);
  saveAll(all);
  co_return;
}

QCoro::Task<> FileSecureStore::remove(std::string key) {
  auto all = loadAll();
  // erase returns the number removed, so removing an absent key leaves the file untouched.
  if (all.erase(key)) saveAll(all);
  co_return;
}

namespace {

// The system keychain, falling back to the owner-only file once the keychain proves absent
// (no session bus or no secret service: QtKeychain then fails fast).
class KeychainSecureStore final : public SecureStore {
 public:
  KeychainSecureStore(std::string service, std::filesystem::path file)
      : service_(QString::fromStdString(service)), fallback_(std::move(file)) {}

  QCoro::Task<std::optional<std::string>> read(std::string key) override {
    if (!useFallback_) {
      QKeychain::ReadPasswordJob job(service_);
      // The job lives in the coroutine frame, so it must not delete itself when it finishes.
      job.setAutoDelete(false);
      job.setKey(QString::fromStdString(key));
      job.start();
      co_await qCoro(&job, &QKeychain::Job::finished);
      // Only these two outcomes end the call inside the keychain. Every other error either
      // switches to the file or throws the job's error text.
      if (job.error() == QKeychain::NoError) co_return job.textData().toStdString();
      if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
      if (!switchToFallback(job.error())) throw std::runtime_error(job.errorString().toStdString());
    }
    // This is reached both when the store was already on the file and right after switching, so
    // the call that found the keychain absent is still served.
    co_return co_await fallback_.read(std::move(key));
  }

  QCoro::Task<> write(std::string key, std::string value) override {
    if (!useFallback_) {
      QKeychain::WritePasswordJob job(service_);
      job.setAutoDelete(false);
      job.setKey(QString::fromStdString(key));
      job.setTextData(QString::fromStdString(value));
      job.start();
      co_await qCoro(&job, &QKeychain::Job::finished);
      if (job.error() == QKeychain::NoError) co_return;
      if (!switchToFallback(job.error())) throw std::runtime_error(job.errorString().toStdString());
    }
    co_await fallback_.write(std::move(key), std::move(value));
  }

  QCoro::Task<> remove(std::string key) override {
    if (!useFallback_) {
      QKeychain::DeletePasswordJob job(service_);
      job.setAutoDelete(false);
      job.setKey(QString::fromStdString(key));
      job.start();
      co_await qCoro(&job, &QKeychain::Job::finished);
      // Deleting a key the keychain never had counts as success, which matches the file store's
      // silent erase.
      if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) co_return;
      if (!switchToFallback(job.error())) throw std::runtime_error(job.errorString().toStdString());
    }
    co_await fallback_.remove(std::move(key));
  }

 private:
  // Only these three errors count as "no keychain". Any other error leaves the flag alone, so the
  // next call tries the keychain again.
  bool switchToFallback(QKeychain::Error error) {
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError || error == QKeychain::NotImplemented) {
      useFallback_ = true;
      return true;
    }
    return false;
  }

  QString service_;
  FileSecureStore fallback_;
  // Nothing resets this once it is set; the store stays on the file for its whole lifetime.
  bool useFallback_ = false;
};

}  // namespace

std::unique_ptr<SecureStore> makeSecureStore(std::string service, std::filesystem::path dataFolder) {
  return std::make_unique<KeychainSecureStore>(std::move(service), dataFolder / "secure-store.v1");
}

}  // namespace lodgera

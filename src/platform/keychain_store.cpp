/*
 * Chooses where secrets are kept: a QtKeychain-backed store that, on the first error meaning there
 * is no usable keychain, switches for the rest of the object's life to a FileSecureStore in the
 * data folder. read, write and remove each start a QtKeychain job, await its finished signal
 * through QCoro, and map the result: success, and a missing entry where that applies, return at
 * once; a backend error sends this call and every later call to the file; any other error throws
 * with the job's message.
 */
#include "platform/keychain_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <stdexcept>

namespace lodgera {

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
      // The job lives in the coroutine frame, so Qt must not delete it when it finishes.
      job.setAutoDelete(false);
      job.setKey(QString::fromStdString(key));
      job.start();
      co_await qCoro(&job, &QKeychain::Job::finished);
      if (job.error() == QKeychain::NoError) co_return job.textData().toStdString();
      // A missing key is an answer from a working keychain, so it does not trigger the fallback.
      if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
      if (!switchToFallback(job.error())) throw std::runtime_error(job.errorString().toStdString());
    }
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
      // Removing a key that is not there counts as done.
      if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) co_return;
      if (!switchToFallback(job.error())) throw std::runtime_error(job.errorString().toStdString());
    }
    co_await fallback_.remove(std::move(key));
  }

 private:
  // Only these three errors are taken as no usable keychain; once set, useFallback_ never returns
  // to false.
  bool switchToFallback(QKeychain::Error error) {
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError || error == QKeychain::NotImplemented) {
      useFallback_ = true;
      return true;
    }
    return false;
  }

  QString service_;
  FileSecureStore fallback_;
  bool useFallback_ = false;
};

}  // namespace

std::unique_ptr<SecureStore> makeSecureStore(std::string service, std::filesystem::path dataFolder) {
  // The fallback file sits directly in the data folder under this fixed name.
  return std::make_unique<KeychainSecureStore>(std::move(service), dataFolder / "secure-store.v1");
}

}  // namespace lodgera

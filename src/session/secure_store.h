#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

#include "core/file_store.h"

namespace lodgera {

// A small key-value store for secrets and preferences ("vm.lang.v1", keys of sync).
// Reads of a missing key give nothing; failures throw std::runtime_error.
class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual QCoro::Task<std::optional<std::string>> read(std::string key) = 0;
  virtual QCoro::Task<> write(std::string key, std::string value) = 0;
  virtual QCoro::Task<> remove(std::string key) = 0;
};

// In memory only: tests, and a last resort.
class MemorySecureStore final : public SecureStore {
 public:
  QCoro::Task<std::optional<std::string>> read(std::string key) override;
  QCoro::Task<> write(std::string key, std::string value) override;
  QCoro::Task<> remove(std::string key) override;
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

// A JSON file that only its owner may read (mode 0600), written like a document (temporary
// file, flush, rename, folder sync) through `ops`: a failed write throws and leaves the earlier
// file whole. Used when no system keychain answers.
class FileSecureStore final : public SecureStore {
 public:
  explicit FileSecureStore(std::filesystem::path file, std::shared_ptr<FileOps> ops = std::make_shared<PosixFileOps>());
  QCoro::Task<std::optional<std::string>> read(std::string key) override;
  QCoro::Task<> write(std::string key, std::string value) override;
  QCoro::Task<> remove(std::string key) override;

 private:
  std::map<std::string, std::string> loadAll() const;
  void saveAll(const std::map<std::string, std::string>& values) const;
  std::filesystem::path file_;
  std::shared_ptr<FileOps> ops_;
};

}  // namespace lodgera

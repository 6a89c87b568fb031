#pragma once
// Document writes that a test can make fail, as a full or read-only disk would (running as
// root, file permissions alone cannot make a write fail).
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_store.h"

namespace lodgera::testing {

class SwitchableFileOps final : public FileOps {
 public:
  // File names (the temporary "<document>.json.tmp") whose write fails.
  std::set<std::string> failingFiles;
  // Every write fails while set.
  bool diskFull = false;
  std::vector<std::string> written;

  void writeDurably(const std::filesystem::path& file, std::string_view bytes) override {
    if (diskFull || failingFiles.count(file.filename().string())) throw std::runtime_error("No space left on device");
    written.push_back(file.filename().string());
    real_.writeDurably(file, bytes);
  }
  void replace(const std::filesystem::path& from, const std::filesystem::path& to) override { real_.replace(from, to); }
  void syncFolder(const std::filesystem::path& folder) override { real_.syncFolder(folder); }

 private:
  PosixFileOps real_;
};

}  // namespace lodgera::testing

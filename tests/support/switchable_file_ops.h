#pragma once
// Document writes that a test can make fail, as a full or read-only disk would (running as
// root, file permissions alone cannot make a write fail).
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file_store.h"

namespace lodgera::testing {

class SwitchableFileOps final : public FileOps {
 public:
  // File names (the temporary "<document>.json.tmp") whose write fails.
  std::set<std::string> failingFiles;
  // Every write fails while set.
  bool diskFull = false;
  // Failing writes leave the first half of their bytes in the file, as a disk that filled
  // up part way would.
  bool torn = false;
  // Every rename fails while set (the step after the write), or those from these file names.
  bool renamesFail = false;
  std::set<std::string> failingRenames;
  // When set, this many more writes succeed; every later write and rename fails, as if the
  // process had stopped there. What is on disk then is what a crash at that point leaves.
  std::optional<int> writesLeft;
  std::vector<std::string> written;

  void writeDurably(const std::filesystem::path& file, std::string_view bytes) override {
    const bool stopped = writesLeft && (*writesLeft)-- <= 0;
    if (stopped || diskFull || failingFiles.count(file.filename().string())) {
      if (torn) real_.writeDurably(file, bytes.substr(0, bytes.size() / 2));
      throw std::system_error(ENOSPC, std::generic_category(), "cannot write " + file.string());
    }
    written.push_back(file.filename().string());
    real_.writeDurably(file, bytes);
  }
  void replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (renamesFail || failingRenames.count(from.filename().string()) || (writesLeft && *writesLeft < 0)) throw std::system_error(EIO, std::generic_category(), "cannot rename");
    real_.replace(from, to);
  }
  void syncFolder(const std::filesystem::path& folder) override { real_.syncFolder(folder); }

 private:
  PosixFileOps real_;
};

}  // namespace lodgera::testing

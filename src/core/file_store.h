#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lodgera {

// The file-system steps of a document write, behind a seam so tests can fail any of them.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // Creates or truncates `file`, writes all bytes, flushes them to the disk, closes.
  virtual void writeDurably(const std::filesystem::path& file, std::string_view bytes) = 0;
  // Renames `from` over `to`.
  virtual void replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Makes a rename inside `folder` durable.
  virtual void syncFolder(const std::filesystem::path& folder) = 0;
};

class PosixFileOps final : public FileOps {
 public:
  void writeDurably(const std::filesystem::path& file, std::string_view bytes) override;
  void replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void syncFolder(const std::filesystem::path& folder) override;
};

// Writes `bytes` to `target` through `target`.tmp: written and flushed, renamed over the target,
// the rename made durable. Errors propagate and an earlier file at `target` stays whole. A
// failed write removes its temporary file (on a full disk it would hold space back); a failure
// at the rename leaves it, as a crash there would.
void writeFileDurably(FileOps& ops, const std::filesystem::path& target, std::string_view bytes);

// A whole-or-nothing write of a file in a folder the user chose (an export, a backup, a PDF):
// written under a hidden temporary name of its own, then renamed over the target. On any
// failure the temporary file goes, so nothing stays beside the user's files. The file keeps
// the permissions it had; a new one gets the usual 0666 less the umask.
void writeUserFile(FileOps& ops, const std::filesystem::path& target, std::string_view bytes);

// Why a file write failed, for the user: the system's words without the paths it names.
std::string writeFailureReason(const std::exception& failure);

// Thrown for a document larger than the limit; nothing is written.
class DocumentTooLarge : public std::runtime_error {
 public:
  DocumentTooLarge() : std::runtime_error("document too large") {}
};

// The application's JSON documents, one file each, in one folder per application.
// Calls are synchronous; the controller runs them on its writer thread.
class FileStore {
 public:
  static constexpr std::size_t maxDocumentSize = 8 * 1024 * 1024;

  // `baseFolder` names the per-user application-data folder (it may throw when there is
  // none). An invalid `appId` throws std::invalid_argument("name").
  FileStore(std::string appId, std::function<std::filesystem::path()> baseFolder,
            std::shared_ptr<FileOps> ops = std::make_shared<PosixFileOps>());

  static bool isValidName(std::string_view name);
  const std::string& appId() const { return appId_; }

  // The data folder, created with its parents on first use and remembered.
  std::filesystem::path folder();
  // folder / (name + ".json"); an invalid name throws std::invalid_argument("name") before
  // anything is touched.
  std::filesystem::path fileOf(std::string_view name);

  // Writes through name.json.tmp and a rename, so the file on disk is always either the old
  // or the new complete text. Errors propagate; the previous file stays whole.
  void writeText(std::string_view name, std::string_view json);
  // The file's text, or nothing when absent, too large, unreadable or not UTF-8. Never throws.
  std::optional<std::string> readText(std::string_view name) noexcept;

  // Writes several documents so that after a crash at any moment the folder holds either all
  // the old texts or all the new ones: each new text goes to "<file>.new", then a list of them
  // ("pending-replace.json") is put in place, which is the point of no return, then every
  // ".new" file is renamed over its document and the list removed. A failure before the list
  // is in place removes what was staged and propagates: the old documents stay. Once it is in
  // place the write counts as done; renames left undone are finished before the next write or
  // by the next finishPendingWrites (start-up).
  void writeTogether(const std::vector<std::pair<std::string, std::string>>& documents);
  // Finishes a writeTogether that a crash or failure interrupted after its point of no return,
  // and removes ".new" files staged by one interrupted before it. Errors propagate.
  void finishPendingWrites();

 private:
  std::string appId_;
  std::function<std::filesystem::path()> baseFolder_;
  std::shared_ptr<FileOps> ops_;
  std::optional<std::filesystem::path> folder_;
  // A writeTogether got past its point of no return but could not finish its renames.
  bool pending_ = false;
};

}  // namespace lodgera

#include "core/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/json.h"
#include "text/utf8.h"

namespace lodgera {

namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace

void PosixFileOps::writeDurably(const std::filesystem::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throwErrno("cannot open", file);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      errno = saved;
      throwErrno("cannot write", file);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    throwErrno("cannot flush", file);
  }
  if (::close(fd) != 0) throwErrno("cannot close", file);
}

void PosixFileOps::replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throwErrno("cannot rename", from);
}

void PosixFileOps::syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwErrno("cannot open folder", folder);
  int rc = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (rc != 0 && saved != EINVAL && saved != EROFS) {
    errno = saved;
    throwErrno("cannot flush folder", folder);
  }
}

FileStore::FileStore(std::string appId, std::function<std::filesystem::path()> baseFolder, std::shared_ptr<FileOps> ops)
    : appId_(std::move(appId)), baseFolder_(std::move(baseFolder)), ops_(std::move(ops)) {
  if (!isValidName(appId_)) throw std::invalid_argument("name");
}

bool FileStore::isValidName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  auto isLowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!isLowerOrDigit(name[0])) return false;
  for (char c : name)
    if (!isLowerOrDigit(c) && c != '.' && c != '_' && c != '-') return false;
  return name.find("..") == std::string_view::npos;
}

std::filesystem::path FileStore::folder() {
  if (folder_) return *folder_;
  std::filesystem::path dir = baseFolder_() / appId_;
  std::filesystem::create_directories(dir);
  folder_ = dir;
  return dir;
}

std::filesystem::path FileStore::fileOf(std::string_view name) {
  if (!isValidName(name)) throw std::invalid_argument("name");
  return folder() / (std::string(name) + ".json");
}

void FileStore::writeText(std::string_view name, std::string_view json) {
  // A document written before an interrupted group write is finished would be overwritten by
  // that group's text at the next start.
  if (pending_) finishPendingWrites();
  // Counted in bytes, as reading does: counting characters would let a text with many
  // accented or non-Latin letters be written at a size that then reads back as absent.
  if (json.size() > maxDocumentSize) throw DocumentTooLarge();
  writeFileDurably(*ops_, fileOf(name), json);
}

void writeFileDurably(FileOps& ops, const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  try {
    ops.writeDurably(temp, bytes);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw;
  }
  ops.replace(temp, target);
  ops.syncFolder(target.parent_path());
}

namespace {

// The permissions a program gives a new file it creates: 0666 less the process's umask, read
// from /proc because umask() can only be read by changing it, which would race other threads.
std::filesystem::perms newFilePermissions() {
  unsigned mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return static_cast<std::filesystem::perms>(0666u & ~mask);
}

}  // namespace

std::string writeFailureReason(const std::exception& failure) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) return system->code().message();
  return failure.what();
}

void writeUserFile(FileOps& ops, const std::filesystem::path& target, std::string_view bytes) {
  namespace fs = std::filesystem;
  // A hidden name of its own: "<name>.tmp" could be a file of the user's.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".part");
  std::error_code ec;
  // The file keeps the permissions it had; a new one gets what any program's new file gets.
  const fs::file_status before = fs::status(target, ec);
  const fs::perms perms = !ec && fs::exists(before) ? before.permissions() : newFilePermissions();
  try {
    ops.writeDurably(temp, bytes);
    fs::permissions(temp, perms, ec);
    ops.replace(temp, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  ops.syncFolder(target.parent_path());
}

namespace {

constexpr const char* kPendingList = "pending-replace.json";
constexpr const char* kStagedSuffix = ".new";

}  // namespace

void FileStore::writeTogether(const std::vector<std::pair<std::string, std::string>>& documents) {
  if (pending_) finishPendingWrites();
  // Every name and size is checked before anything is touched.
  std::vector<std::filesystem::path> targets;
  for (const auto& [name, text] : documents) {
    if (text.size() > maxDocumentSize) throw DocumentTooLarge();
    targets.push_back(fileOf(name));
  }
  const std::filesystem::path list = folder() / kPendingList;
  std::vector<std::filesystem::path> staged;
  try {
    Json names = Json::array();
    for (std::size_t i = 0; i < documents.size(); ++i) {
      std::filesystem::path file = targets[i];
      file += kStagedSuffix;
      staged.push_back(file);
      ops_->writeDurably(file, documents[i].second);
      names.push_back(documents[i].first);
    }
    writeFileDurably(*ops_, list, names.dump());
  } catch (...) {
    // The list goes first: a crash between the two steps leaves only staged files without a
    // list, which the next start removes.
    std::error_code ignored;
    std::filesystem::remove(list, ignored);
    for (const auto& file : staged) std::filesystem::remove(file, ignored);
    throw;
  }
  pending_ = true;
  try {
    finishPendingWrites();
  } catch (...) {
    // Past the point of no return the new texts are the data; the renames are retried first
    // thing at the next write or start.
  }
}

void FileStore::finishPendingWrites() {
  namespace fs = std::filesystem;
  const fs::path dir = folder();
  const fs::path list = dir / kPendingList;
  std::error_code ec;
  if (fs::exists(list, ec)) {
    std::string text;
    {
      std::ifstream in(list, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Written through a rename, so it is whole: a JSON array of document names.
    const std::optional<Json> names = parseJson(text);
    for (const Json& entry : names && names->is_array() ? *names : Json::array()) {
      if (!entry.is_string()) continue;
      const std::string& name = entry.get_ref<const std::string&>();
      if (!isValidName(name)) continue;
      fs::path target = fileOf(name);
      fs::path file = target;
      file += kStagedSuffix;
      // A staged file already renamed by an earlier attempt is simply gone.
      if (fs::exists(file, ec)) ops_->replace(file, target);
    }
    ops_->syncFolder(dir);
    fs::remove(list);
    ops_->syncFolder(dir);
  }
  // Staged files without a list belong to a group write that never reached its point of no
  // return: the old documents are the data.
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(std::string(".json") + kStagedSuffix)) leftovers.push_back(it->path());
  for (const auto& file : leftovers) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  pending_ = false;
}

std::optional<std::string> FileStore::readText(std::string_view name) noexcept {
  try {
    std::filesystem::path file = fileOf(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > maxDocumentSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) != size) return std::nullopt;
    if (!isValidUtf8(bytes)) return std::nullopt;
    return bytes;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace lodgera

/*
 * Two key-value stores behind one interface: an in-memory map, and a JSON file that
 * FileSecureStore reads whole on every call and writes back whole on every change. No coroutine
 * here ever suspends; each finishes its work before returning.
 */
#include "session/secure_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "core/file_store.h"

namespace lodgera {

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

// A missing or unreadable file, text that is not a JSON object, or any non-string value gives
// nothing for that part. Parsing with exceptions off yields a discarded value, which fails
// is_object.
std::map<std::string, std::string> FileSecureStore::loadAll() const {
  std::map<std::string, std::string> out;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return out;
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = nlohmann::json::parse(buffer.str(), nullptr, false);
  if (!parsed.is_object()) return out;
  for (auto it = parsed.begin(); it != parsed.end(); ++it)
    if (it->is_string()) out[it.key()] = it->get<std::string>();
  return out;
}

void FileSecureStore::saveAll(const std::map<std::string, std::string>& values) const {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [k, v] : values) doc[k] = v;
  std::filesystem::create_directories(file_.parent_path());
  // A temporary file left by a crash goes first, so the one written is created afresh with
  // mode 0600 whoever made the old one.
  auto temp = file_;
  temp += ".tmp";
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  writeFileDurably(*ops_, file_, doc.dump());
}

QCoro::Task<std::optional<std::string>> FileSecureStore::read(std::string key) {
  auto all = loadAll();
  auto it = all.find(key);
  co_return it == all.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Read, change, write: when the file does not parse as an object, the file written holds only this
// key.
QCoro::Task<> FileSecureStore::write(std::string key, std::string value) {
  auto all = loadAll();
  all[key] = std::move(value);
  saveAll(all);
  co_return;
}

QCoro::Task<> FileSecureStore::remove(std::string key) {
  auto all = loadAll();
  // The file is rewritten only when the key was present; removing a missing key writes nothing.
  if (all.erase(key)) saveAll(all);
  co_return;
}

}  // namespace lodgera

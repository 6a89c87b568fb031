#pragma once
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/base64.h"
#include "sync/crypto.h"

namespace lodgera::test {

using Json = nlohmann::ordered_json;

struct Reply {
  int status = 0;  // 0: no answer
  Json body;
};

// POSTs `body` to /api/sync/<operation> on the loopback server.
inline Reply post(httplib::Client& client, const std::string& operation, const std::string& body) {
  const httplib::Result result = client.Post(("/api/sync/" + operation).c_str(), body, "application/json");
  if (!result) return {};
  return {result->status, Json::parse(result->body, nullptr, false)};
}

inline Reply post(httplib::Client& client, const std::string& operation, const Json& body) {
  return post(client, operation, body.dump());
}

// A folder of its own under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder()
      : path_(std::filesystem::temp_directory_path() / ("lodgera-server-test-" + base64UrlEncode(randomBytes(9)))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lodgera::test

/*
 * Builds and reads setup codes. makeSetupCode dumps the address and key as compact JSON, appends
 * the first four bytes of its SHA-256 and Base64url-encodes the result behind "LGS1-".
 * readSetupCode undoes this in order: it strips white space, checks the name and version, decodes,
 * compares the check bytes, then parses the JSON. Each refusal throws SyncError with one of three
 * user messages. looksLikeSetupCode uses the same name-and-version test but decodes nothing.
 */
#include "sync/setup_code.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "sync/base64.h"
#include "sync/crypto.h"
#include "sync/sync_error.h"

namespace lodgera {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kName = "LGS";
constexpr std::string_view kPrefix = "LGS1-";
constexpr std::size_t kCheckBytes = 4;
// Far beyond any real address and key; a longer paste is something else.
constexpr std::size_t kMaxCodeLength = 8192;

// The version digits after "LGS" and before "-"; empty when `text` does not start that way.
std::string_view versionOf(std::string_view text) {
  // A usable start needs the name, at least one digit and a dash: "LGS1-" (5 characters) passes,
  // "LGS-" does not.
  if (text.size() < kName.size() + 2) return {};
  // Each letter of the text is uppercased before the comparison, so "lgs1-" is read like "LGS1-".
  if (!std::equal(kName.begin(), kName.end(), text.begin(),
                  [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); }))
    return {};
  const std::string_view rest = text.substr(kName.size());
  const std::size_t dash = rest.find('-');
  // dash == 0 means no digits at all, as in "LGS-x"; a non-digit before the dash, as in "LGSa-",
  // also fails.
  if (dash == 0 || dash == std::string_view::npos || rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos)
    return {};
  // The view points into `text`, which the caller must keep alive; readSetupCode keeps it in a
  // local string.
  return rest.substr(0, dash);
}

std::string withoutWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::string textMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string makeSetupCode(const SetupCodeAccount& account) {
  Json object = Json::object();
  object["address"] = account.address;
  object["key"] = account.key;
  const std::string json = object.dump();
  Bytes payload(json.begin(), json.end());
  const Bytes check = sha256(bytesOf(json));
  // Only the first kCheckBytes of the 32-byte digest are kept.
  payload.insert(payload.end(), check.begin(), check.begin() + kCheckBytes);
  return std::string(kPrefix) + base64UrlEncode(payload);
}

bool looksLikeSetupCode(std::string_view text) { return !versionOf(withoutWhiteSpace(text)).empty(); }

SetupCodeAccount readSetupCode(std::string_view code) {
  // The limit applies to the raw paste, before white space is removed.
  if (code.size() > kMaxCodeLength) throw SyncError(std::string(kSetupCodeForeign));
  const std::string text = withoutWhiteSpace(code);
  const std::string_view version = versionOf(text);
  if (version.empty()) throw SyncError(std::string(kSetupCodeForeign));
  // The expected version is the "1" cut from kPrefix between the name and the dash; any other
  // digit string counts as newer.
  if (version != kPrefix.substr(kName.size(), kPrefix.size() - kName.size() - 1))
    throw SyncError(std::string(kSetupCodeNewer));
  // Skipping kPrefix.size() characters is right only because the version has already matched "1",
  // so the prefix has exactly that length.
  const std::optional<Bytes> payload = base64UrlDecode(std::string_view(text).substr(kPrefix.size()));
  // At least one JSON byte must precede the check bytes.
  if (!payload || payload->size() <= kCheckBytes) throw SyncError(std::string(kSetupCodeDamaged));
  const std::string json(payload->begin(), payload->end() - kCheckBytes);
  const Bytes check = sha256(bytesOf(json));
  if (!constantTimeEqual(ByteView(check).first(kCheckBytes), ByteView(*payload).last(kCheckBytes)))
    throw SyncError(std::string(kSetupCodeDamaged));
  const Json object = Json::parse(json, nullptr, false);
  if (!object.is_object()) throw SyncError(std::string(kSetupCodeDamaged));
  SetupCodeAccount account{textMember(object, "address"), textMember(object, "key")};
  // textMember gives "" for a member that is missing or not text, so both cases are refused here.
  if (account.address.empty() || account.key.empty()) throw SyncError(std::string(kSetupCodeDamaged));
  return account;
}

}  // namespace lodgera

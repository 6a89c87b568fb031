// The sync client's reading of a pull answer, on arbitrary bytes: the status line's reading
// (readSyncReply) and then the pull reader, as the engine runs them on what the service sent.
// The first byte picks the status, so refusals are read too. Whatever is read must read the
// same again from the reply's own JSON text: the engine moves its cursor by what it reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "sync/sync_error.h"
#include "sync/sync_protocol.h"

using namespace lodgera;

namespace {

bool sameReply(const SyncPullReply& a, const SyncPullReply& b) {
  if (a.verifier != b.verifier || a.seq != b.seq || a.more != b.more || a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (a.items[i].blob != b.items[i].blob || a.items[i].deleted != b.items[i].deleted) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int status = data[0] < 0xF0 ? 200 : 400 + (data[0] & 0x0F) * 10;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  nlohmann::ordered_json reply;
  try {
    reply = readSyncReply(status, body);
  } catch (const SyncError&) {
    if (status < 400) std::abort();  // only a refusal may throw
    return 0;
  }
  if (status >= 400 || !reply.is_object()) std::abort();
  const SyncPullReply read = readPullReply(reply);
  if (read.items.size() > (reply.contains("items") && reply["items"].is_array() ? reply["items"].size() : 0))
    std::abort();
  if (!sameReply(read, readPullReply(nlohmann::ordered_json::parse(reply.dump())))) std::abort();
  return 0;
}

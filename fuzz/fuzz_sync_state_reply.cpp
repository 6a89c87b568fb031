// The sync client's reading of a state answer, on arbitrary bytes: readSyncReply and then the
// state reader, as turning sync on runs them. The first byte picks the status, so refusals
// are read too. What is read must read the same again from the reply's own JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "sync/sync_error.h"
#include "sync/sync_protocol.h"

using namespace lodgera;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int status = data[0] < 0xF0 ? 200 : 400 + (data[0] & 0x0F) * 10;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  nlohmann::ordered_json reply;
  try {
    reply = readSyncReply(status, body);
  } catch (const SyncError& e) {
    // A refusal always says something: the service's text or the status.
    if (status < 400 || std::string_view(e.what()).empty()) std::abort();
    return 0;
  }
  if (status >= 400 || !reply.is_object()) std::abort();
  const SyncStateReply read = readStateReply(reply);
  const SyncStateReply again = readStateReply(nlohmann::ordered_json::parse(reply.dump()));
  if (read.ready != again.ready || read.salt != again.salt || read.verifier != again.verifier) std::abort();
  return 0;
}

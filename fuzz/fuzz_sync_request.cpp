// The sync service's reading of request bodies (state, init, pull and push) on arbitrary bytes.
// The first byte picks the operation and the depth limit, the rest is the body. The one-pass
// reader must answer as the old whole-tree reading did (the same refusal or the same values),
// refuse exactly the bodies that nest deeper than the limit, and never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/sync_request_reference.h"
#include "sync_request.h"

using namespace lodgera;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr SyncOperation kOperations[] = {SyncOperation::state, SyncOperation::init, SyncOperation::pull,
                                           SyncOperation::push};
  const SyncOperation operation = kOperations[data[0] & 3];
  // The service's default, or a shallower or deeper one now and then.
  const std::size_t depth = (data[0] >> 2) % 8 == 0 ? 3 + (data[0] >> 5) : 8;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<SyncRequest> read = readSyncRequest(operation, body, depth);
  if (!reference::sameAnswer(operation, read, reference::read(operation, body, depth))) std::abort();
  return 0;
}

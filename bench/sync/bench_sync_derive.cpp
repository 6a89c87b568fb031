// How long turning sync on keeps the user waiting for the key derivation: the median of a
// few derivations after one warm-up run, done whole (as on a worker thread) and in slices of
// 2,000 rounds (as between event-loop turns, without the pauses).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "sync/sync_keys.h"

namespace {

const lodgera::Bytes kSalt(lodgera::kSyncSaltSize, 0x5a);
constexpr const char* kPassword = "benchmark password";

double medianMs(const std::function<lodgera::SyncKeys()>& derive, unsigned& sink) {
  constexpr int kRuns = 7;
  std::vector<double> ms;
  for (int run = 0; run <= kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const lodgera::SyncKeys keys = derive();
    const auto end = std::chrono::steady_clock::now();
    sink += keys.content[0];
    if (run > 0) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::nth_element(ms.begin(), ms.begin() + kRuns / 2, ms.end());
  return ms[kRuns / 2];
}

}  // namespace

int main() {
  unsigned sink = 0;
  const double whole = medianMs([] { return lodgera::deriveSyncKeys(kPassword, kSalt); }, sink);
  const double sliced = medianMs(
      [] {
        lodgera::SyncKeyDerivation derivation(kPassword, kSalt);
        while (!derivation.advance(2000)) {
        }
        return derivation.keys();
      },
      sink);
  std::printf("sync.derive_ms: %.1f ms\n", whole);
  std::printf("sync.derive_sliced_ms: %.1f ms\n", sliced);
  return sink == 0xFFFFFFFFu ? 1 : 0;  // keeps the derivations from being optimised away
}

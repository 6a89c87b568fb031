#include "alloc_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <pugixml.hpp>

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peakLive{0};
std::atomic<std::size_t> base{0};

void* track(void* p) {
  if (!p) return p;
  const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t seen = peakLive.load();
  while (now > seen && !peakLive.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void release(void* p) {
  if (!p) return;
  live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

void* allocate(std::size_t size) {
  void* p = track(std::malloc(size ? size : 1));
  if (!p) throw std::bad_alloc();
  return p;
}

void* pugiAllocate(std::size_t size) { return track(std::malloc(size)); }

// pugixml allocates through these from the first document on.
const bool pugiHooked = [] {
  pugi::set_memory_management_functions(pugiAllocate, release);
  return true;
}();

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace lodgera::test {

void AllocMeter::reset() {
  base = live.load();
  peakLive = live.load();
}

std::size_t AllocMeter::peak() { return peakLive.load() - base.load(); }

}  // namespace lodgera::test

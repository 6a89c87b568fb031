/*
 * Counts this program's live heap bytes by replacing global operator new and delete with malloc
 * and free, adding and subtracting malloc_usable_size of each block in an atomic counter. The same
 * hooks are handed to the XML parser's allocator, and every allocation raises a shared high-water
 * mark. AllocMeter::reset takes the current live count as the base and the new peak. peak()
 * reports how far the high-water mark rose above that base.
 */
#include "alloc_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "exchange/xml_stream.h"

namespace {

// Bytes currently allocated through the hooks. The usable size is counted, so the amount added for
// a block is exactly the amount subtracted when it is freed.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peakLive{0};
std::atomic<std::size_t> base{0};

void* track(void* p) {
  if (!p) return p;
  // fetch_add returns the count before the addition, so the block's size is added again to get the
  // new total.
  const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t seen = peakLive.load();
  // On failure compare_exchange_weak reloads seen. The loop ends once the stored peak is at least
  // now, including when another thread stored a higher one.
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
  // A zero-byte request still gets a distinct, non-null block, as operator new requires.
  void* p = track(std::malloc(size ? size : 1));
  if (!p) throw std::bad_alloc();
  return p;
}

void* xmlAllocate(std::size_t size) { return track(std::malloc(size)); }

void* xmlReallocate(void* p, std::size_t size) {
  // The old size must be read before realloc, which may free p.
  const std::size_t old = p ? malloc_usable_size(p) : 0;
  void* grown = std::realloc(p, size);
  if (!grown) return nullptr;  // p stays as it was, still counted
  // On success the old block's bytes leave the count and the new block's bytes enter it.
  live.fetch_sub(old);
  return track(grown);
}

// The XML parser allocates through these from the first part on.
const bool xmlHooked = [] {
  // Runs during static initialisation of this file, before main.
  lodgera::detail::setXmlAllocator({xmlAllocate, xmlReallocate, release});
  return true;
}();

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The sized forms are replaced too, so every delete path goes through release and lowers the
// count.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace lodgera::test {

// Sets the peak to the live count, so a peak reached earlier no longer shows.
void AllocMeter::reset() {
  base = live.load();
  peakLive = live.load();
}

// peakLive only grows after reset sets it to the live count, so it stays at or above base.
std::size_t AllocMeter::peak() { return peakLive.load() - base.load(); }

}  // namespace lodgera::test

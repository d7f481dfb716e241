/*
 * Replaces the C allocation functions for the whole process: each wrapper adds one to a shared
 * counter, then forwards to glibc. Requests that fail are therefore counted too. Nothing resets
 * the counter, so the cost of some work is the difference between two readings.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

// glibc's own entry points, which these wrappers forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
// Constant-initialized, so it is ready for allocations made before any constructor runs.
std::atomic<std::uint64_t> allocations{0};
}

std::uint64_t AllocationCount() {
  // Relaxed order suffices for a bare total that guards no other memory.
  return allocations.load(std::memory_order_relaxed);
}

extern "C" {

void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  // A resize counts as one allocation even when the block stays in place.
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  void* pointer = __libc_memalign(alignment, size);
  // Failure is reported through the return value, leaving *result untouched.
  if (!pointer) return ENOMEM;
  *result = pointer;
  return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}

}  // extern "C"

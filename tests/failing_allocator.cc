#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

// One thread allocates while armed: the run under test.
bool armed = false;
bool lasting = false;
long at = 0;
long allocations = 0;

// Whether this allocation is one to fail.
bool Fails() {
  if (!armed)
    return false;
  ++allocations;
  return allocations == at || (lasting && allocations > at);
}

void* Allocate(std::size_t size) {
  if (Fails())
    return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

FailingAllocations::FailingAllocations(long failAt, bool failLasting)
    : at_(failAt) {
  allocations = 0;
  at = failAt;
  lasting = failLasting;
  armed = true;
}

FailingAllocations::~FailingAllocations() { armed = false; }

long FailingAllocations::count() const { return allocations; }

void* operator new(std::size_t size) {
  if (void* block = Allocate(size))
    return block;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
  if (void* block = Allocate(size))
    return block;
  throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

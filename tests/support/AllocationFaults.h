// Allocation faults on demand, for tests of what happens when memory runs
// out: including this header replaces the global operator new and delete of
// the test executable (so exactly one source file of an executable may
// include it). Every allocation is counted; the one numbered g_nFailAt (from
// 0) throws std::bad_alloc, once; g_nLive counts the blocks not yet freed, so
// a test can see that a failure leaked nothing. O(1) per allocation.
#pragma once

#include <cstdlib>
#include <new>

namespace testsupport {

inline long g_nAllocations = 0;  // allocations so far
inline long g_nFailAt = -1;      // the allocation with this number throws; -1: none
inline long g_nLive = 0;         // blocks allocated and not yet freed

// Counts from 0 again and makes allocation nFailAt fail (-1: none fails).
inline void ArmAllocationFault(long nFailAt) {
  g_nAllocations = 0;
  g_nFailAt = nFailAt;
}

inline void* CountedAllocate(std::size_t nSize) {
  if (g_nAllocations++ == g_nFailAt) throw std::bad_alloc();  // never for -1
  void* p = std::malloc(nSize == 0 ? 1 : nSize);
  if (p == nullptr) throw std::bad_alloc();
  ++g_nLive;
  return p;
}

inline void CountedFree(void* p) {
  if (p == nullptr) return;
  --g_nLive;
  std::free(p);
}

}  // namespace testsupport

void* operator new(std::size_t nSize) { return testsupport::CountedAllocate(nSize); }
void* operator new[](std::size_t nSize) { return testsupport::CountedAllocate(nSize); }
void operator delete(void* p) noexcept { testsupport::CountedFree(p); }
void operator delete[](void* p) noexcept { testsupport::CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { testsupport::CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { testsupport::CountedFree(p); }

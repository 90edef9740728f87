// The compaction kernels behind StreamCompactor.  Each compacts the next
// `size` bytes of the stream into `out`, which has room for
// StreamCompactor::MaxOutput(size) bytes, carrying the line in progress in
// `state`, and returns how many bytes it wrote.  They write the same bytes
// and differ only in speed and in the CPUs that can run them.
#ifndef PLIM_COMPACT_KERNELS_H_
#define PLIM_COMPACT_KERNELS_H_

#include <cstddef>
#include <vector>

#include "compact/compactor.h"

struct NamedKernel {
  const char* name;
  CompactKernel kernel;
};

// The kernels this CPU can run, slowest first.
std::vector<NamedKernel> AvailableKernels();

// The fastest kernel this CPU can run.
CompactKernel BestKernel();

// One byte at a time; also finishes the last partial block for the others.
size_t CompactScalar(CompactState* state, const char* in, size_t size,
                     char* out);
// 64-byte blocks in plain C++, for every CPU.
size_t CompactPortable(CompactState* state, const char* in, size_t size,
                       char* out);
// x86-64 only; the dispatcher offers each to CPUs that have its features.
size_t CompactSse2(CompactState* state, const char* in, size_t size,
                   char* out);
size_t CompactAvx2(CompactState* state, const char* in, size_t size,
                   char* out);
size_t CompactAvx512(CompactState* state, const char* in, size_t size,
                     char* out);

#endif  // PLIM_COMPACT_KERNELS_H_

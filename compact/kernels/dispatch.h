// Chooses among the compaction kernels of kernels.h the ones this CPU can
// run.
#ifndef PLIM_COMPACT_KERNELS_DISPATCH_H_
#define PLIM_COMPACT_KERNELS_DISPATCH_H_

#include <vector>

#include "compact/kernels/kernels.h"

struct NamedKernel {
  const char* name;
  CompactKernel kernel;
};

// The kernels this CPU can run, slowest first.
std::vector<NamedKernel> AvailableKernels();

// The fastest kernel this CPU can run.
CompactKernel BestKernel();

#endif  // PLIM_COMPACT_KERNELS_DISPATCH_H_

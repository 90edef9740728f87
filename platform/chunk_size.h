// The size of the pieces in which plim reads, compacts and copies a file,
// shared by the compaction and the platform layer's copy.
#ifndef PLIM_PLATFORM_CHUNK_SIZE_H_
#define PLIM_PLATFORM_CHUNK_SIZE_H_

#include <cstddef>

// Large enough to run at the speed of the disk, small enough for a chunk
// and its compacted output to stay in the CPU's cache.
constexpr size_t kChunkSize = 128 * 1024;

#endif  // PLIM_PLATFORM_CHUNK_SIZE_H_

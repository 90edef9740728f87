// The compaction kernels behind StreamCompactor.  Each compacts the next
// `size` bytes of the stream into `out`, carrying the line in progress in
// `state`, and returns how many bytes it wrote.  They write the same bytes
// and differ only in speed and in the CPUs that can run them.
//
// `out` has room for StreamCompactor::MaxOutput(size), 2 * size + 64 + 2
// bytes.  2 * size: every byte read may become two, a line end turning into
// CR LF.  + 64: a block kernel stores whole vectors from wherever its
// output has got to, up to 64 bytes past it, for what follows to write
// over.  + 2: the caller may have Finish put the CR LF of an unended last
// line right after what Feed wrote, in the same buffer.
//
// The block kernels compare every byte with a blank and with TAB, so a TAB
// that is to become a blank counts as one.  When TABs are kept, the second
// compare is with a blank as well: it then finds nothing new, and the step
// needs neither a branch nor a second version for that switch.
//
// The kernel files are built each for its own instruction set and include
// only this header and block.h: a standard library template instantiated
// there could be the copy the linker keeps, and run on a CPU without those
// instructions.  The dispatcher's list of kernels is in dispatch.h.
#ifndef PLIM_COMPACT_KERNELS_KERNELS_H_
#define PLIM_COMPACT_KERNELS_KERNELS_H_

#include <cstddef>
#include <cstdint>

// What a compactor carries from one chunk of input to the next, so a line
// may span any number of chunks.
struct CompactState {
  bool expandTabs = true;
  bool removeEmpty = false;
  bool inText = false;        // a byte of the current line has been written
  bool pendingBlank = false;  // blanks were read after that byte
  bool lineOpen = false;      // a byte of the current line has been read
  bool afterCr = false;       // the last byte read was a CR
  int64_t lines = 0;          // lines ended so far
};

using CompactKernel = size_t (*)(CompactState* state, const char* in,
                                 size_t size, char* out);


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
// AArch64 only, where every CPU can run it.
size_t CompactNeon(CompactState* state, const char* in, size_t size,
                   char* out);

#endif  // PLIM_COMPACT_KERNELS_KERNELS_H_

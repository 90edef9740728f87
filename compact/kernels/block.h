// The line rules as bit arithmetic on 64-byte blocks, shared by the block
// kernels.  Bit i of every mask stands for byte i of the block.
//
// Everything here has internal linkage on purpose: each kernel file includes
// it and gets its own copy, compiled for that file's instruction set.  One
// shared inline copy could be taken from the AVX-512 file by the linker and
// then run on a CPU without AVX-512.
#ifndef PLIM_COMPACT_KERNELS_BLOCK_H_
#define PLIM_COMPACT_KERNELS_BLOCK_H_

#include <cstddef>
#include <cstdint>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include "compact/kernels/kernels.h"

namespace {

constexpr size_t kBlock = 64;

// The bytes of a block the rules tell apart.
struct BlockBits {
  uint64_t blank;  // ' ', and TAB while TABs are expanded
  uint64_t cr;
  uint64_t lf;
};

// What a block turns into.  Kept bytes are written in order, each as itself
// except that a kept blank is written as ' ' and a kept line end as LF; a CR
// goes before each line end.
struct BlockPlan {
  uint64_t keep;       // text, the last blank of each inner run, line ends
  uint64_t lineEnds;   // the line ends among them
  bool leadingBlank;   // a blank goes first: an inner run ended at the edge
};

// 64 for 0, as the TZCNT instruction.
inline int CountTrailingZeros(uint64_t x) {
#if defined(__GNUC__)
  return x != 0 ? __builtin_ctzll(x) : 64;
#elif defined(_MSC_VER)
  unsigned long index;
  return _BitScanForward64(&index, x) ? static_cast<int>(index) : 64;
#else
  int n = 0;
  for (; n < 64 && (x & 1) == 0; x >>= 1)
    ++n;
  return n;
#endif
}

inline int PopCount(uint64_t x) {
#if defined(__GNUC__) && (defined(__POPCNT__) || defined(__aarch64__))
  return __builtin_popcountll(x);
#else
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((x * 0x0101010101010101) >> 56);
#endif
}

// Plans one whole block and advances `s` past it, leaving it as the byte
// kernel would.
inline BlockPlan PlanBlock(const BlockBits& bits, CompactState* s) {
  const uint64_t ends = bits.cr | bits.lf;
  const uint64_t text = ~(bits.blank | ends);
  // Every CR ends a line, and so does every LF that does not follow a CR.
  const uint64_t lineEnds =
      bits.cr | (bits.lf & ~((bits.cr << 1) | uint64_t{s->afterCr}));

  // "The line has text before byte i" is a carry chain: a text byte sets
  // it, a blank passes it on, a line end clears it.  Adding text to
  // text|blank runs exactly that chain through the adder; each sum bit is
  // the carry into that byte, flipped where a blank propagates it.
  const uint64_t propagate = text | bits.blank;
  uint64_t sum = text + propagate;
  bool carry = sum < text;
  const uint64_t sumIn = sum + uint64_t{s->inText};
  carry |= sumIn < sum;
  const uint64_t textBefore = sumIn ^ bits.blank;

  BlockPlan plan;
  // Of an inner run of blanks the last one stays, the one that text
  // follows.  A run reaching the block's end is settled by the next block.
  const uint64_t innerBlanks = bits.blank & textBefore & (text >> 1);
  const uint64_t written =
      s->removeEmpty ? lineEnds & textBefore : lineEnds;
  plan.keep = text | innerBlanks | written;
  plan.lineEnds = written;
  plan.leadingBlank = s->pendingBlank && (text & 1) != 0;

  s->lines += PopCount(lineEnds);
  s->inText = carry;
  s->pendingBlank = (bits.blank & textBefore) >> 63 != 0;
  s->lineOpen = ends >> 63 == 0;
  s->afterCr = bits.cr >> 63 != 0;
  return plan;
}

// Writes a planned block run by run, for kernels without a byte compress.
// `block` holds the block's bytes as they are to be written (blanks as ' ',
// line ends as LF) and stays readable 64 bytes past its end; `copy64`
// copies 64 bytes, which is never less than a run.  Writes up to 64 bytes
// past the returned end.
template <typename Copy64>
char* WriteRuns(const char* block, const BlockPlan& plan, char* out,
                Copy64 copy64) {
  *out = ' ';
  out += plan.leadingBlank ? 1 : 0;
  const uint64_t keep = plan.keep;
  // A run of kept bytes also breaks before each line end, where the CR goes.
  uint64_t starts = (keep & ~(keep << 1)) | plan.lineEnds;
  uint64_t lasts = (keep & ~(keep >> 1)) | (keep & (plan.lineEnds >> 1));
  // Writes the next run; once none is left, writes nothing.
  auto writeRun = [&] {
    const int first = CountTrailingZeros(starts);
    const int size = CountTrailingZeros(lasts) - first + (starts != 0 ? 1 : 0);
    *out = '\r';
    out += (plan.lineEnds & starts & (0 - starts)) != 0 ? 1 : 0;
    copy64(out, block + first);
    out += size;
    starts &= starts - 1;
    lasts &= lasts - 1;
  };
  // Most blocks have at most four runs; writing four without asking spares
  // them a mispredicted branch at the end of the loop.
  writeRun();
  writeRun();
  writeRun();
  writeRun();
  while (starts != 0)
    writeRun();
  return out;
}

// The loop every block kernel runs: `step(block, state, out)` compacts the
// 64 bytes at `block` to `out` and returns the new end of the output; the
// byte kernel takes what is left after the last whole block.
template <typename Step>
size_t CompactBlocks(CompactState* state, const char* in, size_t size,
                     char* out, Step step) {
  // A copy the compiler can keep in registers: stores through the output
  // might otherwise alias *state.
  CompactState s = *state;
  char* o = out;
  size_t at = 0;
  for (; size - at >= kBlock; at += kBlock)
    o = step(in + at, &s, o);
  *state = s;
  return static_cast<size_t>(o - out) +
         CompactScalar(state, in + at, size - at, o);
}

}  // namespace

#endif  // PLIM_COMPACT_KERNELS_BLOCK_H_

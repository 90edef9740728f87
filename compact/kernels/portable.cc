// The block kernel in plain C++: eight bytes at a time in a 64-bit word.

#include <cstring>

#include "compact/kernels/block.h"
#include "compact/kernels/kernels.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;

// The high bit of each byte of `word` that equals `c`.  Exact: no carry
// crosses from one byte into the next.
uint64_t HighBitsEqual(uint64_t word, unsigned char c) {
  const uint64_t x = word ^ (kOnes * c);
  return ~(((x & kLow7) + kLow7) | x) & ~kLow7;
}

// Gathers the eight high bits into the low eight bits of the result.
uint64_t GatherHighBits(uint64_t highBits) {
  return (highBits * 0x0002040810204081) >> 56;
}

uint64_t LoadLittleEndian(const char* p) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i)
    word = (word << 8) | static_cast<unsigned char>(p[i]);
  return word;
}

void StoreLittleEndian(uint64_t word, char* p) {
  for (int i = 0; i < 8; ++i, word >>= 8) p[i] = static_cast<char>(word & 0xFF);
}

}  // namespace

size_t CompactPortable(CompactState* state, const char* in, size_t size,
                       char* out) {
  const unsigned char tab = state->expandTabs ? '\t' : ' ';
  // Read 64 bytes at a time from any run start, so twice a block long.
  char block[2 * kBlock];
  return CompactBlocks(
      state, in, size, out, [&](const char* from, CompactState* s, char* o) {
        BlockBits bits = {0, 0, 0};
        for (int i = 0; i < 8; ++i) {
          const uint64_t word = LoadLittleEndian(from + 8 * i);
          const uint64_t blank =
              HighBitsEqual(word, ' ') | HighBitsEqual(word, tab);
          const uint64_t cr = HighBitsEqual(word, '\r');
          bits.blank |= GatherHighBits(blank) << (8 * i);
          bits.cr |= GatherHighBits(cr) << (8 * i);
          bits.lf |= GatherHighBits(HighBitsEqual(word, '\n')) << (8 * i);
          // Blanks become ' ' and CRs become LF: each such byte differs from
          // its replacement only in its low bits.
          const uint64_t blanks = (blank >> 7) * 0xFF;
          const uint64_t crs = (cr >> 7) * 0xFF;
          StoreLittleEndian(((word & ~blanks) | (kOnes * ' ' & blanks)) ^
                                (crs & kOnes * ('\r' ^ '\n')),
                            block + 8 * i);
        }
        return WriteRuns(
            block, PlanBlock(bits, s), o,
            [](char* to, const char* src) { memcpy(to, src, 64); });
      });
}

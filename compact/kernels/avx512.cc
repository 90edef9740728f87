// The block kernel for x86-64 CPUs with AVX-512 VBMI and VBMI2: a byte
// permute spreads the block into (CR, byte) pairs and a byte compress writes
// the kept ones in one step.

#include <immintrin.h>

#include "compact/kernels/block.h"
#include "compact/kernels/kernels.h"

namespace {

// Indexes that spread half a block into (CR, byte) pairs: 0 to 63 pick a
// byte of the block, 64 picks the CR.
struct PairIndexes {
  alignas(64) unsigned char half[2][64];
  constexpr PairIndexes() : half() {
    for (int h = 0; h < 2; ++h) {
      for (int k = 0; k < 64; ++k)
        half[h][k] =
            static_cast<unsigned char>(k % 2 == 0 ? 64 : 32 * h + k / 2);
    }
  }
};
constexpr PairIndexes kPairIndexes;

// Writes half `h` of a block: `keep` picks its bytes, `lineEnds` the CRs
// before them.  Stores 64 bytes at `out`.
char* WriteHalf(__m512i block, int h, uint32_t keep, uint32_t lineEnds,
                char* out) {
  const __m512i pairs = _mm512_permutex2var_epi8(
      block, _mm512_load_si512(kPairIndexes.half[h]), _mm512_set1_epi8('\r'));
  const uint64_t mask = _pdep_u64(keep, 0xAAAAAAAAAAAAAAAA) |
                        _pdep_u64(lineEnds, 0x5555555555555555);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(mask, pairs));
  return out + _mm_popcnt_u64(mask);
}

}  // namespace

size_t CompactAvx512(CompactState* state, const char* in, size_t size,
                     char* out) {
  const __m512i blank = _mm512_set1_epi8(' ');
  const __m512i tab = _mm512_set1_epi8(state->expandTabs ? '\t' : ' ');
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i lf = _mm512_set1_epi8('\n');
  return CompactBlocks(
      state, in, size, out, [&](const char* from, CompactState* s, char* o) {
        const __m512i v = _mm512_loadu_si512(from);
        const __mmask64 isBlank =
            _mm512_cmpeq_epi8_mask(v, blank) | _mm512_cmpeq_epi8_mask(v, tab);
        const __mmask64 isCr = _mm512_cmpeq_epi8_mask(v, cr);
        const BlockPlan plan =
            PlanBlock({isBlank, isCr, _mm512_cmpeq_epi8_mask(v, lf)}, s);
        // Kept blanks are written as ' ' and kept CRs as LF.
        const __m512i written = _mm512_mask_mov_epi8(
            _mm512_mask_mov_epi8(v, isBlank, blank), isCr, lf);
        *o = ' ';
        o += plan.leadingBlank ? 1 : 0;
        o = WriteHalf(written, 0, static_cast<uint32_t>(plan.keep),
                      static_cast<uint32_t>(plan.lineEnds), o);
        return WriteHalf(written, 1, static_cast<uint32_t>(plan.keep >> 32),
                         static_cast<uint32_t>(plan.lineEnds >> 32), o);
      });
}

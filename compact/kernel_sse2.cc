// The block kernel for every x86-64 CPU: SSE2 finds the bytes, runs of kept
// bytes are copied whole.

#include <emmintrin.h>

#include "compact/block.h"
#include "compact/kernels.h"

size_t CompactSse2(CompactState* state, const char* in, size_t size,
                   char* out) {
  // A copy the compiler can keep in registers: stores through `o` might
  // otherwise alias *state.
  CompactState s = *state;
  char* o = out;
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8(s.expandTabs ? '\t' : ' ');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  alignas(16) char block[2 * kBlock];
  size_t at = 0;
  for (; size - at >= kBlock; at += kBlock) {
    BlockBits bits = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 16 * i));
      const __m128i isBlank =
          _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab));
      const __m128i isCr = _mm_cmpeq_epi8(v, cr);
      const __m128i isLf = _mm_cmpeq_epi8(v, lf);
      bits.blank |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(isBlank))}
                    << (16 * i);
      bits.cr |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(isCr))}
                 << (16 * i);
      bits.lf |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(isLf))}
                 << (16 * i);
      // Kept blanks are written as ' ' and kept CRs as LF.
      __m128i written = _mm_or_si128(_mm_andnot_si128(isBlank, v),
                                     _mm_and_si128(isBlank, blank));
      written = _mm_or_si128(_mm_andnot_si128(isCr, written),
                             _mm_and_si128(isCr, lf));
      _mm_store_si128(reinterpret_cast<__m128i*>(block + 16 * i), written);
    }
    const BlockPlan plan = PlanBlock(bits, &s);
    o = WriteRuns(block, plan, o, [](char* to, const char* from) {
      const __m128i* src = reinterpret_cast<const __m128i*>(from);
      __m128i* dst = reinterpret_cast<__m128i*>(to);
      for (int i = 0; i < 4; ++i)
        _mm_storeu_si128(dst + i, _mm_loadu_si128(src + i));
    });
  }
  *state = s;
  return static_cast<size_t>(o - out) +
         CompactScalar(state, in + at, size - at, o);
}

// The block kernel for every x86-64 CPU: SSE2 finds the bytes, runs of kept
// bytes are copied whole.

#include <emmintrin.h>

#include "compact/kernels/block.h"
#include "compact/kernels/kernels.h"

size_t CompactSse2(CompactState* state, const char* in, size_t size,
                   char* out) {
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8(state->expandTabs ? '\t' : ' ');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  // Read 64 bytes at a time from any run start, so twice a block long.
  alignas(16) char block[2 * kBlock];
  return CompactBlocks(
      state, in, size, out, [&](const char* from, CompactState* s, char* o) {
        BlockBits bits = {0, 0, 0};
        for (int i = 0; i < 4; ++i) {
          const __m128i v =
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i));
          const __m128i isBlank =
              _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab));
          const __m128i isCr = _mm_cmpeq_epi8(v, cr);
          const __m128i isLf = _mm_cmpeq_epi8(v, lf);
          bits.blank |=
              uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(isBlank))}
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
        return WriteRuns(
            block, PlanBlock(bits, s), o, [](char* to, const char* src) {
              const __m128i* source = reinterpret_cast<const __m128i*>(src);
              __m128i* dst = reinterpret_cast<__m128i*>(to);
              for (int i = 0; i < 4; ++i)
                _mm_storeu_si128(dst + i, _mm_loadu_si128(source + i));
            });
      });
}

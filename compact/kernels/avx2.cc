// The block kernel for x86-64 CPUs with AVX2: as the SSE2 one, with half
// the instructions.

#include <immintrin.h>

#include "compact/kernels/block.h"
#include "compact/kernels/kernels.h"

size_t CompactAvx2(CompactState* state, const char* in, size_t size,
                   char* out) {
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8(state->expandTabs ? '\t' : ' ');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  // Read 64 bytes at a time from any run start, so twice a block long.
  char block[2 * kBlock];
  return CompactBlocks(
      state, in, size, out, [&](const char* from, CompactState* s, char* o) {
        BlockBits bits = {0, 0, 0};
        for (int i = 0; i < 2; ++i) {
          const __m256i v = _mm256_loadu_si256(
              reinterpret_cast<const __m256i*>(from + 32 * i));
          const __m256i isBlank = _mm256_or_si256(_mm256_cmpeq_epi8(v, blank),
                                                  _mm256_cmpeq_epi8(v, tab));
          const __m256i isCr = _mm256_cmpeq_epi8(v, cr);
          const __m256i isLf = _mm256_cmpeq_epi8(v, lf);
          bits.blank |=
              uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(isBlank))}
              << (32 * i);
          bits.cr |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(isCr))}
                     << (32 * i);
          bits.lf |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(isLf))}
                     << (32 * i);
          // Kept blanks are written as ' ' and kept CRs as LF.
          const __m256i written = _mm256_blendv_epi8(
              _mm256_blendv_epi8(v, blank, isBlank), lf, isCr);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 32 * i),
                              written);
        }
        return WriteRuns(
            block, PlanBlock(bits, s), o, [](char* to, const char* src) {
              const __m256i* source = reinterpret_cast<const __m256i*>(src);
              __m256i* dst = reinterpret_cast<__m256i*>(to);
              _mm256_storeu_si256(dst, _mm256_loadu_si256(source));
              _mm256_storeu_si256(dst + 1, _mm256_loadu_si256(source + 1));
            });
      });
}

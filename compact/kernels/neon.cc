// The block kernel for AArch64, where every CPU has NEON: a deinterleaving
// load spreads the block over four vectors, which lets each compare's
// results fold into a 64-bit mask in five instructions; runs of kept bytes
// are copied whole, as in the SSE2 kernel.

#include <arm_neon.h>

#include "compact/kernels/block.h"
#include "compact/kernels/kernels.h"

namespace {

// The mask of a block loaded with vld4q_u8, which puts byte 4j+k of the
// block into byte j of vector k: bit 4j+k is set when byte j of `is.val[k]`
// is.  Each shift-and-insert keeps the high bits of one vector and fills
// the rest from another, until byte j holds its four bits twice over; the
// narrowing shift then joins the halves of two neighbours into one byte.
uint64_t Mask(const uint8x16x4_t& is) {
  const uint8x16_t is01 = vsriq_n_u8(is.val[1], is.val[0], 1);
  const uint8x16_t is23 = vsriq_n_u8(is.val[3], is.val[2], 1);
  const uint8x16_t is0123 = vsriq_n_u8(is23, is01, 2);
  const uint8x16_t twice = vsriq_n_u8(is0123, is0123, 4);
  const uint8x8_t packed = vshrn_n_u16(vreinterpretq_u16_u8(twice), 4);
  return vget_lane_u64(vreinterpret_u64_u8(packed), 0);
}

}  // namespace

size_t CompactNeon(CompactState* state, const char* in, size_t size,
                   char* out) {
  const uint8x16_t blank = vdupq_n_u8(' ');
  const uint8x16_t tab = vdupq_n_u8(state->expandTabs ? '\t' : ' ');
  const uint8x16_t cr = vdupq_n_u8('\r');
  const uint8x16_t lf = vdupq_n_u8('\n');
  // Read 64 bytes at a time from any run start, so twice a block long.
  char block[2 * kBlock];
  return CompactBlocks(
      state, in, size, out, [&](const char* from, CompactState* s, char* o) {
        uint8x16x4_t v = vld4q_u8(reinterpret_cast<const uint8_t*>(from));
        uint8x16x4_t isBlank, isCr, isLf;
        for (int k = 0; k < 4; ++k) {
          isBlank.val[k] = vorrq_u8(vceqq_u8(v.val[k], blank),
                                    vceqq_u8(v.val[k], tab));
          isCr.val[k] = vceqq_u8(v.val[k], cr);
          isLf.val[k] = vceqq_u8(v.val[k], lf);
          // Kept blanks are written as ' ' and kept CRs as LF.
          v.val[k] = vbslq_u8(isCr.val[k], lf,
                              vbslq_u8(isBlank.val[k], blank, v.val[k]));
        }
        vst4q_u8(reinterpret_cast<uint8_t*>(block), v);
        const BlockBits bits = {Mask(isBlank), Mask(isCr), Mask(isLf)};
        return WriteRuns(
            block, PlanBlock(bits, s), o, [](char* to, const char* src) {
              const uint8_t* source = reinterpret_cast<const uint8_t*>(src);
              uint8_t* dst = reinterpret_cast<uint8_t*>(to);
              for (int i = 0; i < 4; ++i)
                vst1q_u8(dst + 16 * i, vld1q_u8(source + 16 * i));
            });
      });
}

#include "compact/key_filter.h"

#include <algorithm>

namespace {

// Two bit positions from two mixes of the key, each from its top bits:
// the keys are FNV hashes, whose low bits alone are weak.
uint64_t FirstMix(uint64_t key) { return key * 0x9E3779B97F4A7C15ULL; }
uint64_t SecondMix(uint64_t key) {
  return (key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ULL;
}

}  // namespace

KeyFilter::KeyFilter(size_t keys) {
  int shift = 64 - 9;  // at least 512 bits
  while ((uint64_t{1} << (64 - shift)) < 16 * uint64_t{keys})
    --shift;
  bits_.resize(size_t{1} << (64 - shift - 6));
  shift_ = shift;
}

bool KeyFilter::MayHold(uint64_t key) const {
  if (bits_.empty())
    return false;  // nothing was put in
  const uint64_t a = FirstMix(key) >> shift_;
  const uint64_t b = SecondMix(key) >> shift_;
  return (bits_[static_cast<size_t>(a / 64)] >> (a % 64) & 1) != 0 &&
         (bits_[static_cast<size_t>(b / 64)] >> (b % 64) & 1) != 0;
}

void KeyFilter::Clear() { std::fill(bits_.begin(), bits_.end(), 0); }

void KeyFilter::Insert(uint64_t key) {
  const uint64_t a = FirstMix(key) >> shift_;
  const uint64_t b = SecondMix(key) >> shift_;
  bits_[static_cast<size_t>(a / 64)] |= uint64_t{1} << (a % 64);
  bits_[static_cast<size_t>(b / 64)] |= uint64_t{1} << (b % 64);
}

uint64_t KeyOf(std::string_view text) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

#include "compact/content_sum.h"

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

// The last steps of splitmix64: every bit of the result depends on every
// bit of `x`.
uint64_t Finish(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

}  // namespace

void ContentSum::Mix(uint64_t word) {
  state_ = (state_ ^ word) * kMultiplier;
  state_ ^= state_ >> 29;
}

void ContentSum::Add(const char* data, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  // Bytes go into words little end first, whatever the CPU's order, so
  // that a name carries the same sum everywhere.
  while (i < size && count_ % 8 != 0) {
    pending_ |= uint64_t{bytes[i++]} << (8 * (count_ % 8));
    if (++count_ % 8 == 0) {
      Mix(pending_);
      pending_ = 0;
    }
  }
  for (; i + 8 <= size; i += 8, count_ += 8) {
    uint64_t word = 0;
    for (int b = 7; b >= 0; --b)
      word = word << 8 | bytes[i + b];
    Mix(word);
  }
  for (; i < size; ++i, ++count_)
    pending_ |= uint64_t{bytes[i]} << (8 * (count_ % 8));
}

uint64_t ContentSum::Value() const {
  uint64_t state = state_;
  // Whatever bytes are pending, and then how many there were in all: zeros
  // at the end change the sum.
  state = (state ^ pending_) * kMultiplier;
  state = (state ^ count_) * kMultiplier;
  return Finish(state);
}

uint64_t SumOf(const char* data, size_t size) {
  ContentSum sum;
  sum.Add(data, size);
  return sum.Value();
}

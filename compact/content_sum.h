// The sum of a copy's bytes that its name may carry: a copy written at
// once, under its final name, is whole only if its bytes still give it.
#ifndef PLIM_COMPACT_CONTENT_SUM_H_
#define PLIM_COMPACT_CONTENT_SUM_H_

#include <cstddef>
#include <cstdint>

// 64 bits over the bytes and their count, the same on every CPU and
// whatever pieces the bytes come in.  It tells a copy from what a crash
// leaves of it (zeros, a part, nothing), not from a forgery.
class ContentSum {
 public:
  void Add(const char* data, size_t size);
  uint64_t Value() const;

 private:
  void Mix(uint64_t word);

  uint64_t state_ = 0x6A09E667F3BCC908u;
  uint64_t pending_ = 0;  // the bytes of a word not yet whole
  uint64_t count_ = 0;
};

uint64_t SumOf(const char* data, size_t size);

#endif  // PLIM_COMPACT_CONTENT_SUM_H_

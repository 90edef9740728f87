// Filters that tell most keys not put in from those put in, in a byte or
// two a key: they answer "may be there" or "is not".
#ifndef PLIM_COMPACT_KEY_FILTER_H_
#define PLIM_COMPACT_KEY_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A filter of 64-bit keys: it never says no for a key put in, and says
// yes for about one in seventy of the others at the sixteen bits a key it
// is made with.
class KeyFilter {
 public:
  KeyFilter() = default;
  // Room for `keys` keys.  Throws std::bad_alloc.
  explicit KeyFilter(size_t keys);

  void Insert(uint64_t key);
  bool MayHold(uint64_t key) const;
  // Forgets every key, keeping the room.
  void Clear();
  size_t bits() const { return bits_.size() * 64; }

 private:
  std::vector<uint64_t> bits_;
  int shift_ = 64;  // 64 less the log2 of its bits
};

// A 64-bit hash of `text` for a filter (FNV-1a).
uint64_t KeyOf(std::string_view text);

#endif  // PLIM_COMPACT_KEY_FILTER_H_

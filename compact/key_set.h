// A set of 64-bit keys that costs about nine bytes a key however it grows:
// sorted runs whose sizes are powers of two, merged as a binary counter
// carries, and a filter of a byte or two a key that answers most keys not
// in the set without a search of the runs.  A key can be taken out again,
// for the few files whose backup was not made after all: the last one put
// in at no cost, any other kept apart as one taken out.
#ifndef PLIM_COMPACT_KEY_SET_H_
#define PLIM_COMPACT_KEY_SET_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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
  size_t bits() const { return bits_.size() * 64; }

 private:
  std::vector<uint64_t> bits_;
  int shift_ = 64;  // 64 less the log2 of its bits
};

class KeySet {
 public:
  // Throws std::bad_alloc, the set then holding what it held.
  void Insert(uint64_t key);
  // Takes out `key`.  Throws std::bad_alloc, the set then holding what it
  // held.
  void Remove(uint64_t key);
  bool Contains(uint64_t key) const;

 private:
  // A new filter, sixteen bits for each of `keys` keys, holding the runs.
  void GrowFilter(size_t keys);

  std::optional<uint64_t> last_;
  std::vector<uint64_t> removed_;  // sorted: keys in the runs taken out
  std::vector<std::vector<uint64_t>> runs_;  // run i: empty or 2^i keys
  size_t keysInRuns_ = 0;
  // Answers most keys not in the runs without a search of them.
  KeyFilter filter_;
};

// A 64-bit hash of `text` for a KeySet (FNV-1a).
uint64_t KeyOf(const std::string& text);

#endif  // PLIM_COMPACT_KEY_SET_H_

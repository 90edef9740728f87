// A set of 64-bit keys that costs about eight bytes a key however it grows:
// sorted runs whose sizes are powers of two, merged as a binary counter
// carries.  The last key put in can be taken out again.
#ifndef PLIM_COMPACT_KEY_SET_H_
#define PLIM_COMPACT_KEY_SET_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KeySet {
 public:
  // Throws std::bad_alloc, the set then holding what it held.
  void Insert(uint64_t key);
  // Takes out the key the last Insert put in, if no other came since.
  void RemoveLast() { last_.reset(); }
  bool Contains(uint64_t key) const;

 private:
  std::optional<uint64_t> last_;
  std::vector<std::vector<uint64_t>> runs_;  // run i: empty or 2^i keys
};

// A 64-bit hash of `text` for a KeySet (FNV-1a).
uint64_t KeyOf(const std::string& text);

#endif  // PLIM_COMPACT_KEY_SET_H_

#include "compact/key_set.h"

#include <algorithm>
#include <iterator>

void KeySet::Insert(uint64_t key) {
  if (last_) {
    std::vector<uint64_t> carry(1, *last_);
    size_t i = 0;
    for (; i < runs_.size() && !runs_[i].empty(); ++i) {
      std::vector<uint64_t> merged;
      merged.reserve(runs_[i].size() + carry.size());
      std::merge(runs_[i].begin(), runs_[i].end(), carry.begin(), carry.end(),
                 std::back_inserter(merged));
      carry.swap(merged);
    }
    if (i == runs_.size())
      runs_.emplace_back();
    // Nothing can fail from here on.
    runs_[i].swap(carry);
    for (size_t j = 0; j < i; ++j)
      std::vector<uint64_t>().swap(runs_[j]);
  }
  last_ = key;
}

bool KeySet::Contains(uint64_t key) const {
  if (last_ == key)
    return true;
  for (const std::vector<uint64_t>& run : runs_) {
    if (std::binary_search(run.begin(), run.end(), key))
      return true;
  }
  return false;
}

uint64_t KeyOf(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

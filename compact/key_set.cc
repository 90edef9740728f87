#include "compact/key_set.h"

#include <algorithm>
#include <iterator>

namespace {

// Two bit positions from two mixes of the key, each from its top bits:
// the keys are FNV hashes, whose low bits alone are weak.
uint64_t FirstMix(uint64_t key) { return key * 0x9E3779B97F4A7C15ULL; }
uint64_t SecondMix(uint64_t key) {
  return (key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ULL;
}

}  // namespace

bool KeySet::MayHold(uint64_t key) const {
  if (filter_.empty())
    return false;  // the runs are empty too
  const uint64_t a = FirstMix(key) >> filterShift_;
  const uint64_t b = SecondMix(key) >> filterShift_;
  return (filter_[static_cast<size_t>(a / 64)] >> (a % 64) & 1) != 0 &&
         (filter_[static_cast<size_t>(b / 64)] >> (b % 64) & 1) != 0;
}

void KeySet::Mark(uint64_t key) {
  const uint64_t a = FirstMix(key) >> filterShift_;
  const uint64_t b = SecondMix(key) >> filterShift_;
  filter_[static_cast<size_t>(a / 64)] |= uint64_t{1} << (a % 64);
  filter_[static_cast<size_t>(b / 64)] |= uint64_t{1} << (b % 64);
}

void KeySet::GrowFilter(size_t keys) {
  // Sixteen bits a key when made, eight when it is next grown: one key
  // not in the set in 20 or fewer then gets a search of the runs.
  int shift = 64 - 9;  // at least 512 bits
  while ((uint64_t{1} << (64 - shift)) < 16 * uint64_t{keys})
    --shift;
  std::vector<uint64_t> bits(size_t{1} << (64 - shift - 6));
  bits.swap(filter_);
  filterShift_ = shift;
  for (const std::vector<uint64_t>& run : runs_) {
    for (uint64_t key : run)
      Mark(key);
  }
}

void KeySet::Remove(uint64_t key) {
  if (last_ == key) {
    last_.reset();
    return;
  }
  if (!Contains(key))
    return;
  removed_.insert(std::lower_bound(removed_.begin(), removed_.end(), key), key);
}

void KeySet::Insert(uint64_t key) {
  // A key taken out and put in again is in the runs already.
  const auto removed = std::lower_bound(removed_.begin(), removed_.end(), key);
  if (removed != removed_.end() && *removed == key) {
    removed_.erase(removed);
    return;
  }
  if (last_) {
    // The filter grows first: a filter that holds more keys than the
    // runs only costs a search now and then.
    if (8 * (keysInRuns_ + 1) > filter_.size() * 64)
      GrowFilter(keysInRuns_ + 1);
    // The full runs below the first empty one, and the key, make that
    // run: all of them merged into one vector of its size, each from the
    // back into the room after the keys merged so far, so that no more
    // than the old runs and the new one are held at once.
    size_t i = 0;
    while (i < runs_.size() && !runs_[i].empty())
      ++i;
    if (i == runs_.size())
      runs_.emplace_back();
    std::vector<uint64_t> carry;
    carry.reserve(size_t{1} << i);
    Mark(*last_);
    // Nothing can fail from here on.
    carry.push_back(*last_);
    for (size_t j = 0; j < i; ++j) {
      const std::vector<uint64_t>& run = runs_[j];
      size_t a = carry.size(), b = run.size();
      carry.resize(a + b);
      for (size_t to = a + b; b > 0;)
        carry[--to] = a > 0 && carry[a - 1] > run[b - 1] ? carry[--a] : run[--b];
    }
    runs_[i].swap(carry);
    for (size_t j = 0; j < i; ++j)
      std::vector<uint64_t>().swap(runs_[j]);
    ++keysInRuns_;
  }
  last_ = key;
}

bool KeySet::Contains(uint64_t key) const {
  if (last_ == key)
    return true;
  if (!MayHold(key) ||
      std::binary_search(removed_.begin(), removed_.end(), key))
    return false;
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

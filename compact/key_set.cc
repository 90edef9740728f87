#include "compact/key_set.h"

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

void KeyFilter::Insert(uint64_t key) {
  const uint64_t a = FirstMix(key) >> shift_;
  const uint64_t b = SecondMix(key) >> shift_;
  bits_[static_cast<size_t>(a / 64)] |= uint64_t{1} << (a % 64);
  bits_[static_cast<size_t>(b / 64)] |= uint64_t{1} << (b % 64);
}

void KeySet::GrowFilter(size_t keys) {
  // Sixteen bits a key when made, eight when it is next grown: one key
  // not in the set in 20 or fewer then gets a search of the runs.
  KeyFilter filter(keys);
  for (const std::vector<uint64_t>& run : runs_) {
    for (uint64_t key : run)
      filter.Insert(key);
  }
  filter_ = std::move(filter);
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
    if (8 * (keysInRuns_ + 1) > filter_.bits())
      GrowFilter(keysInRuns_ + 1);
    // The full runs below the first empty one, and the key, make that
    // run: merged into the largest of them, grown to the new run's size,
    // each from the back into the room after the keys merged so far.  Only
    // while the largest grows are its keys held twice; the others go as
    // they are merged.
    size_t i = 0;
    while (i < runs_.size() && !runs_[i].empty())
      ++i;
    if (i == runs_.size())
      runs_.emplace_back();
    std::vector<uint64_t>& largest = i > 0 ? runs_[i - 1] : runs_[i];
    largest.reserve(size_t{1} << i);
    // Nothing can fail from here on.
    filter_.Insert(*last_);
    std::vector<uint64_t> carry;
    carry.swap(largest);
    const auto mergeIn = [&carry](const uint64_t* run, size_t b) {
      size_t a = carry.size();
      carry.resize(a + b);
      for (size_t to = a + b; b > 0;)
        carry[--to] = a > 0 && carry[a - 1] > run[b - 1] ? carry[--a] : run[--b];
    };
    mergeIn(&*last_, 1);
    for (size_t j = 0; j + 1 < i; ++j) {
      mergeIn(runs_[j].data(), runs_[j].size());
      std::vector<uint64_t>().swap(runs_[j]);
    }
    runs_[i].swap(carry);
    ++keysInRuns_;
  }
  last_ = key;
}

bool KeySet::Contains(uint64_t key) const {
  if (last_ == key)
    return true;
  if (!filter_.MayHold(key) ||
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

// The loop around an in-kernel copy, given copies that move fewer bytes
// than asked, are interrupted, or fail: a stand-in moves bytes between two
// strings as the kernel moves them between files, its offsets its own, so
// what lands where is checked, not only what is returned.

#include "repeat_copy.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What each call does, in turn: a positive number copies at most that many
// bytes, 0 finds the source's end, -1 is an interrupt before any byte, and
// any other negative number fails with that error number negated.  Past
// its end every call copies all it is asked; and a loop that calls on and
// on is failed with EIO.
struct FakeCopy {
  std::string from;
  std::string to;
  std::vector<long> steps;
  size_t calls = 0;
  size_t in = 0;  // the kernel's offsets, moved on by each copy
  size_t out = 0;

  ssize_t operator()(size_t n) {
    const size_t call = calls++;
    if (calls > 1000) {
      errno = EIO;
      return -1;
    }
    const long step = call < steps.size() ? steps[call] : static_cast<long>(n);
    if (step == -1) {
      errno = EINTR;
      return -1;
    }
    if (step < 0) {
      errno = static_cast<int>(-step);
      return -1;
    }
    const size_t piece = std::min({n, static_cast<size_t>(step),
                                   from.size() > in ? from.size() - in : 0});
    if (to.size() < out + piece)
      to.resize(out + piece, '.');
    to.replace(out, piece, from, in, piece);
    in += piece;
    out += piece;
    return static_cast<ssize_t>(piece);
  }
};

TEST(RepeatCopyTest, ShortCopiesAndInterruptsCopyEveryByteOnce) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  struct Case {
    const char* what;
    std::vector<long> steps;
  };
  const Case kCases[] = {
      {"all at once", {}},
      {"a byte at a time", std::vector<long>(text.size(), 1)},
      {"part, then the rest", {10}},
      {"parts and interrupts", {3, -1, 5, -1, -1, 7}},
      {"an interrupt first", {-1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeCopy fake{text, "", c.steps};
    off_t copied = 0;
    int error = 0;
    EXPECT_EQ(Copied::kAll,
              RepeatCopy([&](size_t n) { return fake(n); }, {EXDEV},
                         static_cast<off_t>(text.size()), &copied, &error));
    EXPECT_EQ(static_cast<off_t>(text.size()), copied);
    EXPECT_EQ(text, fake.to);
  }
}

// A source that ends early stops the loop with what was copied counted;
// a failure is unsupported only at the first call, before any byte: after
// some, a copy another way would begin again where nothing is.
TEST(RepeatCopyTest, AnEndOrAFailureStopsItAndSaysWhich) {
  struct Case {
    const char* what;
    std::vector<long> steps;
    Copied result;
    off_t copied;
    int error;
  };
  const Case kCases[] = {
      {"the source ends", {4, 0}, Copied::kAll, 4, 0},
      {"unsupported at once", {-EXDEV}, Copied::kUnsupported, 0, EXDEV},
      {"unsupported after an interrupt", {-1, -EXDEV}, Copied::kUnsupported,
       0, EXDEV},
      {"that error after a part", {4, -EXDEV}, Copied::kFailed, 4, EXDEV},
      {"another error at once", {-ENOSPC}, Copied::kFailed, 0, ENOSPC},
  };
  const std::string text = "0123456789";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeCopy fake{text, "", c.steps};
    off_t copied = 0;
    int error = 0;
    EXPECT_EQ(c.result,
              RepeatCopy([&](size_t n) { return fake(n); }, {EXDEV},
                         static_cast<off_t>(text.size()), &copied, &error));
    EXPECT_EQ(c.copied, copied);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(text.substr(0, static_cast<size_t>(copied)), fake.to);
  }
}

}  // namespace

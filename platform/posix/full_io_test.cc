// Whole transfers made of the short ones and interrupts a disk gives: a
// signal that arrives once part of a write is done ends it with that part
// done, and one that arrives before any byte ends it with EINTR.  The
// system calls are stood in for, passing each piece on to the real ones,
// so what lands in the file is checked, not only what is returned.

#include "full_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

// What each call of the stand-in does, in turn: a positive number moves at
// most that many bytes through the real call, 0 reports none moved, -1
// an interrupt before any byte, and past its end every call moves all.
std::vector<ssize_t> g_steps;
size_t g_calls = 0;

ssize_t Step(size_t size, size_t* piece) {
  const size_t call = g_calls++;
  *piece = size;
  if (call >= g_steps.size())
    return 1;
  if (g_steps[call] < 0) {
    errno = EINTR;
    return -1;
  }
  if (g_steps[call] == 0)
    return 0;
  *piece = std::min(size, static_cast<size_t>(g_steps[call]));
  return 1;
}

ssize_t ShortPwrite(int fd, const void* data, size_t size, off_t offset) {
  size_t piece = 0;
  const ssize_t step = Step(size, &piece);
  return step <= 0 ? step : pwrite(fd, data, piece, offset);
}

ssize_t ShortPread(int fd, void* buffer, size_t size, off_t offset) {
  size_t piece = 0;
  const ssize_t step = Step(size, &piece);
  return step <= 0 ? step : pread(fd, buffer, piece, offset);
}

// A file of the test's, closed, and the close checked, when it goes.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0600)) {}
  ~OpenFile() {
    if (fd_ >= 0) {
      EXPECT_EQ(0, close(fd_));
    }
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct Case {
  const char* what;
  std::vector<ssize_t> steps;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"whole at once", {}},
      {"a byte at a time", std::vector<ssize_t>(40, 1)},
      {"part, then the rest", {5}},
      {"parts of several sizes", {1, 7, 2, 11}},
      {"an interrupt before any byte, then all", {-1}},
      {"part, an interrupt, part", {3, -1, 9, -1}},
  };
  return cases;
}

TEST(FullIoTest, AWriteMadeOfShortOnesLandsWhereItBelongs) {
  const std::string data = "0123456789abcdefghijklmnopqrstuvwxyz!";
  const std::string before(50, '.');
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("f", before);
    OpenFile file(dir.Path("f"));
    ASSERT_GE(file.fd(), 0);
    g_steps = c.steps;
    g_calls = 0;
    ASSERT_EQ(0, WriteFully(file.fd(), data.data(), data.size(), 6,
                            ShortPwrite));
    std::string expected = before;
    expected.replace(6, data.size(), data);
    EXPECT_EQ(expected, dir.Read("f"));
  }
}

TEST(FullIoTest, AReadMadeOfShortOnesGetsEveryByteInOrder) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz!";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("f", text);
    OpenFile file(dir.Path("f"));
    ASSERT_GE(file.fd(), 0);
    g_steps = c.steps;
    g_calls = 0;
    // Past the end too: the read stops there.
    std::string buffer(text.size(), '\0');
    size_t got = 0;
    ASSERT_EQ(0, ReadFully(file.fd(), &buffer[0], buffer.size(), 4, &got,
                           ShortPread));
    EXPECT_EQ(text.size() - 4, got);
    EXPECT_EQ(text.substr(4), buffer.substr(0, got));
  }
}

// A write that moves nothing, with no error, would be tried without end:
// the disk is taken to be full.
TEST(FullIoTest, AWriteThatMovesNothingIsAFullDisk) {
  TempDir dir;
  dir.Write("f", "");
  OpenFile file(dir.Path("f"));
  ASSERT_GE(file.fd(), 0);
  g_steps = {4, 0};
  g_calls = 0;
  EXPECT_EQ(ENOSPC, WriteFully(file.fd(), "0123456789", 10, 0, ShortPwrite));
  EXPECT_EQ("0123", dir.Read("f"));
}

}  // namespace

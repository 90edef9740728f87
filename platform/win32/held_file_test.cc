#include "held_file.h"

#include "platform.h"

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

// Holds a file as a virus scanner may: shared with no one, so that it can
// be neither opened for writing nor renamed meanwhile.
HANDLE HoldUnshared(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

TEST(HeldFileTest, OpenWaitsForTheHolderToLetGo) {
  TempDir dir;
  dir.Write("a.txt", "a");
  const std::string path = dir.Path("a.txt");
  HANDLE held = HoldUnshared(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileSystem& fs = SystemFileSystem();

  // Let go while the open is under way, well within its patience.
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(started, nullptr);
  std::thread holder([&] {
    WaitForSingleObject(started, INFINITE);
    Sleep(50);
    CloseHandle(held);
  });
  SetEvent(started);
  HeldFile file(&fs);
  const int error = fs.OpenForUpdate(path.c_str(), file.receive());
  holder.join();
  CloseHandle(started);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(file.Close(), 0);
}

TEST(HeldFileTest, OpenGivesUpOnAFileHeldForGood) {
  TempDir dir;
  dir.Write("a.txt", "a");
  const std::string path = dir.Path("a.txt");
  HANDLE held = HoldUnshared(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HeldFile file(&SystemFileSystem());
  EXPECT_EQ(SystemFileSystem().OpenForUpdate(path.c_str(), file.receive()),
            EACCES);
  EXPECT_TRUE(CloseHandle(held));
}

}  // namespace

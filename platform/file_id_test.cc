#include "file_info.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform.h"
#include "temp_dir.h"

namespace {

TEST(FileIdTest, TellsFilesApartByAll128BitsAndNeverByAnUnknownId) {
  const FileId a{1, 5, 0};
  const FileId highOnly{1, 0, 7};  // ReFS: the low half may be the same
  const FileId unknown{1, 0, 0};   // a file system that gives no ids
  EXPECT_TRUE(a == (FileId{1, 5, 0}));
  EXPECT_TRUE(a != (FileId{2, 5, 0}));
  EXPECT_TRUE(a != (FileId{1, 5, 7}));
  EXPECT_TRUE(highOnly == (FileId{1, 0, 7}));
  EXPECT_TRUE((FileId{1, 5, 7}) < (FileId{1, 4, 8}) ||
              (FileId{1, 4, 8}) < (FileId{1, 5, 7}));
  EXPECT_FALSE(unknown == unknown);
  EXPECT_TRUE(unknown != unknown);
  EXPECT_FALSE(unknown.Known());
  EXPECT_TRUE(highOnly.Known());
}

// What the platform reports: one id for one file under two names, another
// for another file.
TEST(FileIdTest, OneFileOneId) {
  TempDir dir;
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");
  std::filesystem::create_hard_link(dir.Path("a.txt"), dir.Path("link.txt"));
  FileInfo a, b, link;
  ASSERT_TRUE(GetPathInfo(dir.Path("a.txt").c_str(), &a));
  ASSERT_TRUE(GetPathInfo(dir.Path("b.txt").c_str(), &b));
  ASSERT_TRUE(GetPathInfo(dir.Path("link.txt").c_str(), &link));
  EXPECT_TRUE(a.id.Known());
  EXPECT_TRUE(a.id == link.id);
  EXPECT_TRUE(a.id != b.id);
}

}  // namespace

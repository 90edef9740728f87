// What a user does after an interrupt or a kill, as plim tells it: every
// file ends compacted, and every original kept, in the backups or the
// folder they were moved to.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plim_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 300;
constexpr size_t kBatch = 100;

std::string Name(int i) { return "f" + std::to_string(1000 + i) + ".txt"; }
std::string Backup(int i) { return "f" + std::to_string(1000 + i) + ".BAK"; }
std::string Original(int i) { return " line  " + std::to_string(i) + " \n"; }
std::string Compacted(int i) { return "line " + std::to_string(i) + "\r\n"; }

void Populate(const TempDir& dir) {
  for (int i = 0; i < kFiles; ++i)
    dir.Write(Name(i), Original(i));
}

// The hint's step: the backups moved to a folder of their own.
void MoveTheBackupsAway(const TempDir& dir) {
  fs::create_directory(dir.path() / "plim-originals");
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".BAK")
      fs::rename(entry.path(), dir.path() / "plim-originals" / name);
  }
}

// Every file compacted from `original`, and that kept in its backup or in
// the folder the backups were moved to.
void ExpectEveryOriginalKept(const TempDir& dir,
                             const std::vector<std::string>& originals) {
  const Files files = Snapshot(dir.path());
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(Name(i));
    const auto file = files.find(Name(i));
    ASSERT_NE(file, files.end());
    EXPECT_EQ(file->second, Compacted(i));
    const auto backup = files.find(Backup(i));
    const auto moved = files.find("plim-originals/" + Backup(i));
    EXPECT_TRUE((backup != files.end() && backup->second == originals[i]) ||
                (moved != files.end() && moved->second == originals[i]));
  }
  for (const auto& [name, content] : files) {
    EXPECT_EQ(name.find(".plim-"), std::string::npos) << name;
  }
}

std::vector<std::string> Originals() {
  std::vector<std::string> originals;
  for (int i = 0; i < kFiles; ++i)
    originals.push_back(Original(i));
  return originals;
}

// The README's loop that puts back every copy a run named, run over the
// run's log `said`.
void PutBackTheNamedCopies(const TempDir& dir, const std::string& said) {
  std::ifstream readme(PLIM_SOURCE_DIR "/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const size_t from = all.find("while IFS= read -r line; do");
  const size_t to = all.find("done <plim.log", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  dir.Write("plim.log", said);
  dir.Write("put-back.sh", all.substr(from, to + 14 - from) + "\n");
  const std::string command =
      "cd '" + dir.path().string() + "' && sh -e put-back.sh";
  ASSERT_EQ(system(command.c_str()), 0);
  fs::remove(dir.path() / "plim.log");
  fs::remove(dir.path() / "put-back.sh");
}

// Ctrl-C in the middle of the second batch: the first is done, and a run
// over all, once the backups are moved away, finishes the job.
TEST(NextStepTest, AfterAnInterruptTheStepItNamesKeepsEveryOriginal) {
  TempDir dir;
  Populate(dir);
  RunOptions options;
  options.batchFiles = kBatch;
  // Wine makes Ctrl-C of a SIGINT to the process group.
  options.ownProcessGroup = IsWindows();
  Outcome interrupted;
  {
    HeldPlim plim(dir.path(), "Truncate f1150.txt", {"*.txt"}, options);
    ASSERT_NE(plim.WaitHeld(), "");
    ASSERT_EQ(kill(IsWindows() ? -plim.pid() : plim.pid(), SIGINT), 0);
    interrupted = plim.Finish();
  }
  EXPECT_NE(interrupted.err.find("This run was interrupted after it rewrote "
                                 "100 file(s)"),
            std::string::npos)
      << interrupted.err;
  EXPECT_NE(interrupted.err.find("Move the backups away"), std::string::npos);
  MoveTheBackupsAway(dir);
  const Outcome next = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(next.err, "");
  ExpectEveryOriginalKept(dir, Originals());
}

// A kill between a batch's rewrites and its commits: the next run finishes
// the files the rewrite is provably done for, but not one changed since,
// whose copy it names, and rewrites nothing else.  The steps it names then
// end the job with every original kept.
TEST(NextStepTest, AfterAKillTheRunFinishesWhatItCanProve) {
  TempDir dir;
  Populate(dir);
  RunOptions options;
  options.batchFiles = kBatch;
  {
    HeldPlim plim(dir.path(), "Rename f1100.BAK", {"*.txt"}, options);
    ASSERT_NE(plim.WaitHeld(), "");
    ASSERT_EQ(kill(plim.pid(), SIGKILL), 0);
    plim.Finish();
  }
  // Changed by a user after the kill: what the copy holds is still the
  // original from before.
  std::vector<std::string> originals = Originals();
  dir.Write(Name(150), Compacted(150) + "added\n");
  const Outcome run = RunPlim(dir.path(), {"*.txt"});
  std::vector<std::string> expected;
  for (int i = 100; i < 200; ++i) {
    expected.push_back(
        i == 150 ? "Skip: " + Name(i) +
                       " - an earlier run was cut short; its original is in "
                 : "Finished: " + Name(i) +
                       " - rewritten by an earlier run cut short; its "
                       "original is now in " + Backup(i) + "\n");
  }
  std::istringstream lines(run.out);
  std::string line;
  for (const std::string& start : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << run.out;
    EXPECT_EQ((line + "\n").rfind(start, 0), 0u) << line;
  }
  EXPECT_EQ(lines.str().substr(static_cast<size_t>(lines.tellg())),
            "\n[i]: Processed 99 file(s) total.\n");
  EXPECT_NE(run.err.find(" was cut short: "), std::string::npos) << run.err;
  for (int i = 200; i < kFiles; ++i) {
    EXPECT_EQ(dir.Read(Name(i)), Original(i)) << Name(i);
  }
  PutBackTheNamedCopies(dir, run.out);
  MoveTheBackupsAway(dir);
  const Outcome next = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(next.err, "");
  ExpectEveryOriginalKept(dir, originals);
}

}  // namespace

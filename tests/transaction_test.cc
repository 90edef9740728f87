// Whatever goes wrong while plim works on a file, afterwards either the file
// holds its compacted text and NAME.BAK its original, or the file and any
// older NAME.BAK are exactly as they were, no stray file is left, and the
// console says which.  These tests make things go wrong for real: full file
// systems, file-size limits, links, other users, signals.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compact/content_sum.h"
#include "foreign_holder.h"
#include "interrupts.h"
#include "plim_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// `lines` lines of "a", whose LFs become CR LF: the file grows by half.
std::string ManyShortLines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "a\n";
  return text;
}

// Failures of the copy, of the rewrite and of the final move onto NAME.BAK,
// for a file read in one piece and one streamed in many: each leaves the
// file and the older backup as they were.
TEST(TransactionTest, AFailureLeavesFileAndOlderBackupAsTheyWere) {
  struct Case {
    const char* what;
    int lines;
    double sizeLimit;  // times the file's size; 0 for none
    bool backupIsDirectory;
    std::string out;  // what stdout starts with
    std::string err;  // what stderr starts with
  };
  const Case kCases[] = {
      {"copy past the size limit", 20000, 0.5, false, "",
       "\a\nBackup File Error !\na.txt: "},
      {"rewrite past the size limit", 20000, 1.25, false, "Lie: ", "a.txt: "},
      {"streamed rewrite past the size limit", 200000, 1.25, false,
       "Lie: ", "a.txt: "},
      {"backup name taken by a directory", 20000, 0, true, "",
       "\a\nBackup File Error !\na.BAK: "},
      {"streamed, backup name taken by a directory", 200000, 0, true, "",
       "\a\nBackup File Error !\na.BAK: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string kText = ManyShortLines(c.lines);
    const std::string older = c.backupIsDirectory ? "a.BAK/older" : "a.BAK";
    Populate(dir, {{"a.txt", kText}, {older, "older"}});
    // A file put back is as it was, to its last-write time.
    // Whole seconds: a build without nanosecond times keeps only those.
    const timespec kOld[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("a.txt").c_str(), kOld, 0), 0);
    RunOptions options;
    options.fileSizeLimit = static_cast<rlim_t>(kText.size() * c.sizeLimit);
    Outcome run = RunPlim(dir.path(), {"a.txt"}, options);
    struct stat st;
    ASSERT_EQ(stat(dir.Path("a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kOld[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, kOld[1].tv_nsec);
    EXPECT_TRUE(StartsWith(run.out, c.out)) << run.out;
    EXPECT_TRUE(StartsWith(run.err, c.err)) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_TRUE(run.out.size() >= Summary(0).size() &&
                run.out.substr(run.out.size() - Summary(0).size()) ==
                    Summary(0))
        << run.out;
    Files files = Snapshot(dir.path());
    EXPECT_TRUE(files["a.txt"] == kText);
    EXPECT_EQ(files[older], "older");
    EXPECT_EQ(files.size(), 2u);
  }
}

// A real full disk: a small tmpfs where the copy does not fit, and one where
// it fits but the rewritten file does not.  Mounting needs privileges, so
// elsewhere this is skipped.
TEST(TransactionTest, AFullDiskLeavesFileAndOlderBackupAsTheyWere) {
  struct Case {
    const char* size;
    std::string out;
    std::string err;
  };
  // The file takes 10 pages, the older backup 1, the copy 10 more, and the
  // rewritten file 15 instead of 10.
  const Case kCases[] = {
      {"size=64k", Summary(0),
       "\a\nBackup File Error !\na.txt: No space left on device\n"},
      {"size=92k", "Lie: 20000 - write output file error !\n" + Summary(0),
       "a.txt: No space left on device\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    if (mount("plim-test", dir.path().c_str(), "tmpfs", 0, c.size) != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here";
    // Unmounted however the test ends, a throw included.
    struct Unmount {
      const fs::path& at;
      ~Unmount() { umount(at.c_str()); }
    } unmount{dir.path()};
    const std::string kText = ManyShortLines(20000);
    Populate(dir, {{"a.txt", kText}, {"a.BAK", "older"}});
    Outcome run = RunPlim(dir.path(), {"a.txt"});
    Files files = Snapshot(dir.path());
    EXPECT_EQ(run.out, c.out) << run.err;
    if (!IsWindows()) {  // Wine words some errors its own way
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_TRUE(files["a.txt"] == kText);
    EXPECT_TRUE(files["a.BAK"] == "older") << files["a.BAK"].size();
    EXPECT_EQ(files.size(), 2u);
  }
}

// A NAME.BAK that is a link is replaced, never written through: what it
// leads to stays as it was, and a dangling one creates nothing.
TEST(TransactionTest, ABackupNameThatIsALinkIsReplaced) {
  struct Case {
    const char* what;
    void (*make)(const TempDir& dir);
    Files after;  // besides a.txt and a.BAK
  };
  const Case kCases[] = {
      {"symbolic link",
       [](const TempDir& dir) {
         fs::create_symlink("elsewhere/target", dir.path() / "a.BAK");
       },
       {{"elsewhere/target", "secret"}}},
      {"dangling symbolic link",
       [](const TempDir& dir) {
         fs::create_symlink("elsewhere/absent", dir.path() / "a.BAK");
       },
       {{"elsewhere/target", "secret"}}},
      {"second hard link",
       [](const TempDir& dir) {
         fs::create_hard_link(dir.path() / "elsewhere/target",
                              dir.path() / "a.BAK");
       },
       {{"elsewhere/target", "secret"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Populate(dir, {{"a.txt", " a  b \n"}, {"elsewhere/target", "secret"}});
    c.make(dir);
    Outcome run = RunPlim(dir.path(), {"*.txt"});
    EXPECT_EQ(run.out, Done(1) + Summary(1));
    EXPECT_EQ(run.err, "");
    Files expected = c.after;
    expected["a.txt"] = "a b\r\n";
    expected["a.BAK"] = " a  b \n";
    EXPECT_EQ(Snapshot(dir.path()), expected);
    EXPECT_FALSE(fs::is_symlink(dir.path() / "a.BAK"));
    EXPECT_FALSE(dir.Exists("elsewhere/absent"));
  }
}

// Two names in one run that would share a backup, or that are one file:
// the first is rewritten, the second left alone, so the first one's
// original is not replaced by the second's, or by its own compacted text.
TEST(TransactionTest, OneBackupPerRun) {
  struct Case {
    const char* what;
    Files files;
    std::vector<std::pair<std::string, std::string>> links;  // link, target
    bool hardLinks;
    std::string wildcard;
    bool caseIgnored = false;  // the names share a backup only there
  };
  const Case kCases[] = {
      {"two extensions",
       {{"a.txt", " t \n"}, {"a.doc", " d \n"}},
       {},
       false,
       "a.*"},
      {"two extensions and an older backup",
       {{"a.txt", " t \n"}, {"a.doc", " d \n"}, {"a.BAK", "older"}},
       {},
       false,
       "a.*"},
      {"hard links with other backups",
       {{"y1.txt", " y \n"}},
       {{"y2.txt", "y1.txt"}},
       true,
       "y*.txt"},
      {"hard links sharing a backup",
       {{"x.txt", " x \n"}},
       {{"x.doc", "x.txt"}},
       true,
       "x.*"},
      // Upper and lower case E with acute accent, in UTF-8: no name key
      // of ours folds them, Windows does.
      {"names that differ in a letter beyond ASCII",
       {{"\xc3\x89t\xc3\xa9.txt", " t \n"}, {"\xc3\xa9t\xc3\xa9.doc", " d \n"}},
       {},
       false,
       "*t\xc3\xa9.*",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.caseIgnored && !IsWindows())
      continue;  // here each has a backup of its own
    TempDir dir;
    Populate(dir, c.files);
    for (const auto& [link, target] : c.links) {
      if (c.hardLinks)
        fs::create_hard_link(dir.path() / target, dir.path() / link);
      else
        fs::create_symlink(target, dir.path() / link);
    }
    Files before = Snapshot(dir.path());
    Outcome run = RunPlim(dir.path(), {c.wildcard});
    EXPECT_EQ(run.err, "");
    // Windows' search may also meet the new backup, which is passed over.
    std::string out;
    for (const std::string& line : Lines(run.out)) {
      if (line.find(".BAK - file is its own backup") == std::string::npos)
        out += line + "\n";
    }
    // Which name comes first is the file system's order.
    std::string first, second;
    for (const std::string& line : Lines(out)) {
      const std::string kSkip = "Skip: ",
                        kWhy = " - backup already made in this run";
      if (StartsWith(line, kSkip) && line.size() > kSkip.size() + kWhy.size() &&
          line.substr(line.size() - kWhy.size()) == kWhy)
        second =
            line.substr(kSkip.size(), line.size() - kSkip.size() - kWhy.size());
    }
    for (const auto& [name, content] : before) {
      if (name != second && name.find(".BAK") == std::string::npos)
        first = name;
    }
    ASSERT_FALSE(second.empty()) << run.out;
    EXPECT_EQ(Lines(out),
              Lines(Done(1) + "Skip: " + second +
                    " - backup already made in this run\n" + Summary(1)));
    std::string backup = first.substr(0, first.find('.')) + ".BAK";
    if (first.find('.') == std::string::npos)
      backup = first + ".BAK";
    Files after = Snapshot(dir.path());
    EXPECT_EQ(after[backup], before[first]) << backup;
    EXPECT_EQ(after.size(), before.size() + (before.count(backup) ? 0 : 1));
    if (c.links.empty()) {  // the other file is a file of its own
      EXPECT_EQ(after[second], before[second]);
    }
  }
}

// The check that the file may be written comes before any copy: a file the
// user may not write is reported and left alone, with its older backup.
TEST(TransactionTest, AReadOnlyFileKeepsItsOlderBackup) {
  RunOptions options;
  if (geteuid() == 0) {
    if (IsWindows())
      GTEST_SKIP() << "Wine lets root write a read-only file, Windows does not";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
      GTEST_SKIP() << "no unprivileged user to run as";
    options.uid = nobody->pw_uid;
    options.gid = nobody->pw_gid;
  }
  TempDir dir;
  Populate(dir, {{"a.txt", " a \n"}, {"a.BAK", "older"}, {"b.txt", " b \n"}});
  ASSERT_EQ(chmod(dir.Path("a.txt").c_str(), 0444), 0);
  if (options.uid != 0) {
    // The user may write the directory and the other files, not a.txt.
    for (const char* name : {"", "a.txt", "a.BAK", "b.txt"})
      ASSERT_EQ(chown(dir.Path(name).c_str(), options.uid, options.gid), 0)
          << name;
  }
  Outcome run = RunPlim(dir.path(), {"*.txt"}, options);
  EXPECT_EQ(Lines(run.out), Lines(Done(1) + Summary(1)));
  EXPECT_TRUE(StartsWith(run.err, "\a\nOpen Output File Error !\na.txt: "))
      << run.err;
  EXPECT_EQ(Snapshot(dir.path()), (Files{{"a.txt", " a \n"},
                                         {"a.BAK", "older"},
                                         {"b.txt", "b\r\n"},
                                         {"b.BAK", " b \n"}}));
}

// Windows refuses to rename a file onto a read-only one, so a read-only
// older backup cannot be replaced: the file is left alone.
TEST(TransactionTest, AReadOnlyBackupIsNotReplacedOnWindows) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only: POSIX renames over a read-only file";
  TempDir dir;
  Populate(dir, {{"a.txt", " a \n"}, {"a.BAK", "older"}});
  ASSERT_EQ(chmod(dir.Path("a.BAK").c_str(), 0444), 0);
  Outcome run = RunPlim(dir.path(), {"a.txt"});
  EXPECT_EQ(run.out, Summary(0));
  EXPECT_TRUE(StartsWith(run.err, "\a\nBackup File Error !\na.BAK: "))
      << run.err;
  EXPECT_EQ(Snapshot(dir.path()),
            (Files{{"a.txt", " a \n"}, {"a.BAK", "older"}}));
}

// UTF-16 text need hold no NUL byte (U+4E0A is 0A 4E), but its byte-order
// mark gives it away.
TEST(TransactionTest, SkipsUtf16WithAByteOrderMark) {
  const Files kFiles = {{"le.txt", "\xff\xfe\x0a\x4e\x20\x09"},
                        {"le.BAK", "older"},
                        {"be.txt", "\xfe\xff\x4e\x0a\x09\x20"}};
  TempDir dir;
  Populate(dir, kFiles);
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(Lines(run.out), Lines("Skip: be.txt - binary file\n"
                                  "Skip: le.txt - binary file\n" +
                                  Summary(0)));
  EXPECT_EQ(Snapshot(dir.path()), kFiles);
}

// Names the ANSI code page cannot hold, and names that best-fit conversion
// would fold into another (Ā into A): every file is processed once, under
// its own name.
TEST(TransactionTest, TakesEveryName) {
  TempDir dir;
  Populate(dir, {{"привет.txt", " п  р \n"},
                 {"日本.txt", " 日  本 \n"},
                 {"A.txt", " A \n"},
                 {"Ā.txt", " Ā \n"}});
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(run.out, Done(1) + Done(1) + Done(1) + Done(1) + Summary(4));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(dir.path()), (Files{{"привет.txt", "п р\r\n"},
                                         {"привет.BAK", " п  р \n"},
                                         {"日本.txt", "日 本\r\n"},
                                         {"日本.BAK", " 日  本 \n"},
                                         {"A.txt", "A\r\n"},
                                         {"A.BAK", " A \n"},
                                         {"Ā.txt", "Ā\r\n"},
                                         {"Ā.BAK", " Ā \n"}}));
}

// Standard output is flushed before each report on standard error, so a
// log of both keeps the order of events.
TEST(TransactionTest, ACombinedLogKeepsTheOrder) {
  TempDir dir;
  Populate(dir, {{"a.txt", " a \n"},
                 {"b.txt", " b \n"},
                 {"b.BAK/x", "x"},
                 {"c.txt", " c \n"}});
  RunOptions options;
  options.combined = true;
  Outcome run = RunPlim(dir.path(), {"*.txt"}, options);
  const std::string kError = "\a\nBackup File Error !\nb.BAK: ";
  size_t error = run.out.find(kError);
  ASSERT_NE(error, std::string::npos) << run.out;
  size_t end = run.out.find('\n', error + kError.size());
  ASSERT_NE(end, std::string::npos);
  std::string rest = run.out.substr(0, error) + run.out.substr(end + 1);
  if (IsWindows()) {
    // The order of the matches is the file system's.
    EXPECT_EQ(Lines(rest), Lines(Done(1) + Done(1) + Summary(2)));
  } else {
    EXPECT_EQ(run.out.substr(0, error), Done(1));
    EXPECT_EQ(rest, Done(1) + Done(1) + Summary(2));
  }
}

// An interrupt before the run starts, before the copy is made or while
// the file is rewritten: plim puts the original back, says so, prints the
// summary and dies of the signal.
TEST(TransactionTest, AnInterruptUndoesTheFileInHand) {
  struct Instant {
    const char* what;
    const char* step;
    std::string out;
  };
  const Instant kInstants[] = {
      {"before the run", "LockDirectory", Summary(0)},
      {"before the copy", "CreateCopy",
       "Skip: a.txt - interrupted\n" + Summary(0)},
      {"during the rewrite", "WriteAt a.txt#2",
       "Skip: a.txt - interrupted\n" + Summary(0)},
  };
  const std::string kText = SeveralChunks();
  std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
  if (IsWindows())
    signals = {SIGINT};  // Wine turns it into Ctrl-C
  for (int sig : signals) {
    for (const Instant& instant : kInstants) {
      // Wine's own start-up takes an early Ctrl-C its own way.
      if (IsWindows() && instant.out == Summary(0))
        continue;
      SCOPED_TRACE("signal " + std::to_string(sig) + " " + instant.what);
      TempDir dir;
      dir.Write("a.txt", kText);
      dir.Write("a.BAK", "older");
      HeldPlim plim(dir.path(), instant.step, {"a.txt"});
      ASSERT_NE(plim.WaitHeld(), "");
      ASSERT_EQ(kill(plim.pid(), sig), 0);
      Outcome run = plim.Finish();
      Files files = Snapshot(dir.path());
      EXPECT_EQ(files.size(), 2u);
      if (IsWindows()) {
        // Windows hands Ctrl-C to a thread of its own, and Wine turns the
        // signal into one through its server, a while later; and Wine's
        // process ends its own way, at times by a signal.  So the rewrite,
        // even the run, may be over before the Ctrl-C counts.  Either way
        // the file is whole and an original kept.
        EXPECT_TRUE(run.status == 0x3A || run.status == 0 || run.signal != 0)
            << run.status << " " << run.signal;
        const bool undone =
            files["a.txt"] == kText && files["a.BAK"] == "older";
        const bool done = files["a.BAK"] == kText;
        EXPECT_TRUE(undone || done);
        continue;
      }
      EXPECT_EQ(run.signal, sig);
      EXPECT_TRUE(files["a.txt"] == kText);
      EXPECT_TRUE(files["a.BAK"] == "older") << files["a.BAK"].size();
      EXPECT_EQ(run.out, instant.out);
      // QEMU itself reports a program it runs that a signal ended.
      if (run.err.rfind("qemu: uncaught target signal", 0) != 0) {
        EXPECT_EQ(run.err, "");
      }
    }
  }
}

// An interrupt while a batch of files is rewritten puts back every file of
// it that was rewritten; one while the batch is committed, once every file
// is on the disk, lets the commits end.  Either way every file is either
// done, with its backup, or untouched.
TEST(TransactionTest, AnInterruptInABatchUndoesOrEndsIt) {
  const std::string kText = " a  b \n";
  struct Instant {
    const char* what;
    const char* step;
    std::string out;
  };
  const Instant kInstants[] = {
      {"while rewriting", "WriteAt f2.txt",
       "Skip: f1.txt - interrupted\nSkip: f2.txt - interrupted\n"
       "Skip: f3.txt - interrupted\n" +
           Summary(0)},
      {"while committing", "Rename f1.BAK",
       Done(1) + Done(1) + Done(1) + Summary(3)},
  };
  for (const Instant& instant : kInstants) {
    SCOPED_TRACE(instant.what);
    TempDir dir;
    Populate(dir, {{"f1.txt", kText}, {"f2.txt", kText}, {"f3.txt", kText}});
    HeldPlim plim(dir.path(), instant.step, {"*.txt"});
    ASSERT_NE(plim.WaitHeld(), "");
    ASSERT_EQ(kill(plim.pid(), SIGINT), 0);
    Outcome run = plim.Finish();
    if (IsWindows()) {
      // STATUS_CONTROL_C_EXIT as an exit code, or, as Wine at times ends a
      // process, a signal; and Wine's Ctrl-C comes a while later, so more
      // files may be done.
      EXPECT_TRUE(run.status == 0x3A || run.status == 0 || run.signal != 0)
          << run.status << " " << run.signal;
    } else {
      EXPECT_EQ(run.signal, SIGINT);
      EXPECT_EQ(run.out, instant.out);
    }
    Files files = Snapshot(dir.path());
    int done = 0;
    for (const char* base : {"f1", "f2", "f3"}) {
      if (files.count(std::string(base) + ".BAK") != 0) {
        ++done;
        EXPECT_EQ(files[std::string(base) + ".BAK"], kText) << base;
        EXPECT_EQ(files[std::string(base) + ".txt"], "a b\r\n") << base;
      } else {
        EXPECT_EQ(files[std::string(base) + ".txt"], kText) << base;
      }
    }
    EXPECT_EQ(files.size(), static_cast<size_t>(3 + done));
    EXPECT_EQ(run.out.substr(run.out.size() - Summary(done).size()),
              Summary(done));
  }
}

// The unprivileged user the hostile-directory tests hand a directory to;
// nullptr when the tests do not run as root or there is none.
const passwd* DirectoryOwner() {
  return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}

void GiveAway(const fs::path& path, const passwd* owner) {
  ASSERT_EQ(chown(path.c_str(), owner->pw_uid, owner->pw_gid), 0) << path;
}

// Gives `file` the times of a copy that plim made whole (an access time a
// day after its last-write time) or that a kill cut short (none later).
// Windows, whose mark is a copy's creation time, keeps the times the file
// was written with.  Reading the file (Snapshot) may move its access time:
// this comes after.
void GiveCopyTimes(const fs::path& file, bool whole) {
  if (IsWindows())
    return;
  const time_t kWritten = 1234567890;
  const timespec times[2] = {{kWritten + (whole ? 86400 : 0), 0},
                             {kWritten, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::string FileNamed(const fs::path& dir, const std::string& part) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(part) != std::string::npos)
      return entry.path().filename().string();
  }
  return "";
}

// A match that is a symbolic link is passed over: root, running plim in a
// directory another user owns, neither rewrites what the link leads to nor
// leaves a copy of it where that user can read it.
TEST(HoldTheFileTest, SymbolicLinksAreNotFollowed) {
  if (IsWindows())
    GTEST_SKIP() << "Wine shows a symbolic link as the file it leads to";
  struct Case {
    const char* what;
    const char* link;
    const char* target;
    std::string wildcard;
    std::string out;
  };
  const Case kCases[] = {
      {"to another user's file", "evil.txt", "vault/secret", "*.txt",
       "Skip: evil.txt - symbolic link\n" + Summary(0)},
      {"to a file beside it", "README", "README.md", "README*",
       Done(1) + "Skip: README - symbolic link\n" + Summary(1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Populate(dir, {{"vault/secret", " root's  own \n"},
                   {"README.md", " r \n"}});
    ASSERT_EQ(chmod(dir.Path("vault").c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.Path("vault/secret").c_str(), 0600), 0);
    fs::create_symlink(c.target, dir.path() / c.link);
    if (const passwd* owner = DirectoryOwner())
      GiveAway(dir.path(), owner);
    Files before = Snapshot(dir.path());
    Outcome run = RunPlim(dir.path(), {c.wildcard});
    EXPECT_EQ(Lines(run.out), Lines(c.out));
    EXPECT_EQ(run.err, "");
    Files after = Snapshot(dir.path());
    EXPECT_EQ(after["vault/secret"], " root's  own \n");
    for (const auto& [name, content] : after) {
      if (name != "vault/secret" && name != c.link) {
        EXPECT_EQ(content.find("root's"), std::string::npos) << name;
      }
    }
    if (before.count("README.BAK") == 0 && after.count("README.BAK") != 0) {
      EXPECT_EQ(after["README.BAK"], " r \n");
      EXPECT_EQ(after["README.md"], "r\r\n");
    }
  }
}

// Names that plim can judge before it opens anything: its own backups,
// however they are protected, and names whose backup or temporary name
// the file system could not hold.
TEST(HoldTheFileTest, NamesAreJudgedBeforeAnythingIsOpened) {
  const std::string kLong(245, 'n');  // ".plim-XXXXXX" makes it 257
  struct Case {
    std::string name;
    mode_t mode;
    std::string out;
  };
  const Case kCases[] = {
      {"x.BAK", 0444, "Skip: x.BAK - file is its own backup\n"},
      {kLong + ".txt", 0644, "Skip: " + kLong + ".txt - name too long\n"},
      {kLong, 0644, "Skip: " + kLong + " - name too long\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name.size());
    TempDir dir;
    dir.Write(c.name, " text \n");
    ASSERT_EQ(chmod(dir.Path(c.name).c_str(), c.mode), 0);
    RunOptions options;
    const passwd* owner = DirectoryOwner();
    // So that a read-only file is one plim may not write.  (Wine's prefix
    // is the test's own user's.)
    if (owner != nullptr && !IsWindows()) {
      options.uid = owner->pw_uid;
      options.gid = owner->pw_gid;
      GiveAway(dir.path(), owner);
      GiveAway(dir.path() / c.name, owner);
    }
    Outcome run = RunPlim(dir.path(), {c.name}, options);
    EXPECT_EQ(run.out, c.out + Summary(0));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Snapshot(dir.path()), (Files{{c.name, " text \n"}}));
  }
}

// Control bytes in a name are shown as '?': a name cannot move the cursor,
// clear the screen or fake a line of plim's output.
TEST(HoldTheFileTest, NamesAreShownWithoutControlBytes) {
  if (IsWindows())
    GTEST_SKIP() << "Windows names hold no control bytes";
  TempDir dir;
  Populate(dir, {{"e\x1b[2J.txt", std::string("bin\0ary", 7)},
                 {"f\nDone: 1 line(s) total.txt", std::string("\0", 1)}});
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(Lines(run.out),
            Lines("Skip: e?[2J.txt - binary file\n"
                  "Skip: f?Done: 1 line(s) total.txt - binary file\n" +
                  Summary(0)));
  EXPECT_EQ(run.err, "");
}

// A text file with a NUL byte far into it: plim finds it only while it
// rewrites the file, and must put the original back.
// Several chunks, with a NUL byte past the first: the rewrite finds it
// once it has begun, and puts the original back.
std::string TextWithALateNul() {
  std::string text = SeveralChunks();
  text[300000] = '\0';
  return text;
}

// The copy is held open from its creation: whatever its name comes to lead
// to, the put-back reads the original from it.  Here the owner of the
// directory puts a link to a file of root's under the copy's name while
// plim rewrites the file.
TEST(HoldTheFileTest, ALinkPutInPlaceOfTheCopyIsNeverRead) {
  const std::string kText = TextWithALateNul();
  TempDir dir;
  dir.Write("a.txt", kText);
  dir.Write("a.BAK", "older");
  Populate(dir, {{"vault/secret", "root's own"}});
  ASSERT_EQ(chmod(dir.Path("vault").c_str(), 0700), 0);
  if (const passwd* owner = DirectoryOwner())
    GiveAway(dir.path(), owner);
  // From the moment the copy is there, until the put-back reads it.
  HeldPlim plim(dir.path(), "WriteAt a.txt", {"a.txt"});
  ASSERT_NE(plim.WaitHeld(), "");
  const std::string temp = FileNamed(dir.path(), ".plim-");
  ASSERT_FALSE(temp.empty());
  fs::create_symlink("vault/secret", dir.path() / "swap");
  fs::rename(dir.path() / "swap", dir.path() / temp);
  Outcome run = plim.Finish();
  EXPECT_EQ(run.out, "Skip: a.txt - binary file\n" + Summary(0));
  EXPECT_EQ(run.err, "");
  Files files = Snapshot(dir.path());
  EXPECT_TRUE(files["a.txt"] == kText);
  EXPECT_EQ(files["a.BAK"], "older");
  EXPECT_EQ(files["vault/secret"], "root's own");
}

// When even the put-back fails, the copy becomes BASE.BAK, and it may
// then hold the only original: no later file of the run takes that name
// over.  Here the copy loses its end while plim rewrites a.1 (a file of
// the directory's owner could do that to plim), and a.2 shares the backup.
TEST(HoldTheFileTest, ACopyLeftAsTheBackupAfterAFailedPutBackStays) {
  const std::string kText = TextWithALateNul();
  constexpr size_t kKept = 100000;
  TempDir dir;
  dir.Write("a.1", kText);
  dir.Write("a.2", " two \n");
  // Once the rewrite has begun.
  HeldPlim plim(dir.path(), "WriteAt a.1", {"a.?"});
  ASSERT_NE(plim.WaitHeld(), "");
  const std::string temp = FileNamed(dir.path(), ".plim-");
  ASSERT_FALSE(temp.empty());
  ASSERT_EQ(truncate(dir.Path(temp).c_str(), kKept), 0);
  Outcome run = plim.Finish();
  EXPECT_EQ(run.out, "Skip: a.2 - backup already made in this run\n" +
                         Summary(0));
  EXPECT_NE(run.err.find("Restore File Error !\na.1: "), std::string::npos)
      << run.err;
  Files files = Snapshot(dir.path());
  EXPECT_TRUE(files["a.BAK"] == kText.substr(0, kKept));
  EXPECT_EQ(files["a.2"], " two \n");
  EXPECT_EQ(files.size(), 3u);
}

// The file is copied from what plim holds open, not from whatever its name
// leads to by then, on every platform: a file renamed away after plim
// opened it, and another put in its place (or the two swapped, alike in
// size and last-write time), leave the one plim opened compacted with its
// own original as its backup, and the other untouched.
TEST(HoldTheFileTest, AFileRenamedAwayIsTheOneCopied) {
  const std::string kText = ManyShortLines(1000);
  const std::string kOther(kText.size(), 'o');  // as long, and one line
  std::string compacted;
  for (int i = 0; i < 1000; ++i)
    compacted += "a\r\n";
  struct Case {
    const char* what;
    bool swap;  // else a newcomer takes the name
  };
  const Case kCases[] = {{"renamed away", false}, {"swapped", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.txt", kText);
    dir.Write("alt.txt", kOther);
    const auto written = fs::last_write_time(dir.path() / "a.txt");
    fs::last_write_time(dir.path() / "alt.txt", written);
    HeldPlim plim(dir.path(), "GetInfo a.txt", {"a.txt"});
    ASSERT_NE(plim.WaitHeld(), "");
    if (c.swap) {
      fs::rename(dir.path() / "a.txt", dir.path() / "swap.txt");
      fs::rename(dir.path() / "alt.txt", dir.path() / "a.txt");
      fs::rename(dir.path() / "swap.txt", dir.path() / "alt.txt");
    } else {
      fs::rename(dir.path() / "a.txt", dir.path() / "moved.txt");
      dir.Write("a.txt", " newcomer \n");
    }
    Outcome run = plim.Finish();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Done(1000) + Summary(1));
    EXPECT_FALSE(HasTemporaryCopy(dir.path()));
    EXPECT_TRUE(dir.Read("a.BAK") == kText);
    if (c.swap) {
      EXPECT_TRUE(dir.Read("a.txt") == kOther);
      EXPECT_TRUE(dir.Read("alt.txt") == compacted);
    } else {
      EXPECT_EQ(dir.Read("a.txt"), " newcomer \n");
      EXPECT_TRUE(dir.Read("moved.txt") == compacted);
    }
  }
}

// A program that appends to the file while its copy is made: the copy is
// not its original then, and goes before plim moves on; the file keeps
// what was appended.  (Windows refuses the writer while plim holds the
// file: there the file is done as it was.)
TEST(HoldTheFileTest, AnAppendDuringTheCopyLeavesNoCopyBehind) {
  const std::string kText = ManyShortLines(1000);
  TempDir dir;
  dir.Write("a.txt", kText);
  HeldPlim plim(dir.path(), "SetLastWriteTime", {"a.txt"});
  ASSERT_NE(plim.WaitHeld(), "");
  bool appended = false;
  {
    std::ofstream out(dir.Path("a.txt"), std::ios::binary | std::ios::app);
    out << "appended\n";
    out.close();
    appended = static_cast<bool>(out);
  }
  Outcome run = plim.Finish();
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(HasTemporaryCopy(dir.path()));
  if (appended) {
    EXPECT_EQ(run.out, "Skip: a.txt - file changed during backup\n" +
                           Summary(0));
    EXPECT_TRUE(dir.Read("a.txt") == kText + "appended\n");
    EXPECT_FALSE(dir.Exists("a.BAK"));
  } else {
    EXPECT_EQ(run.out, Done(1000) + Summary(1));
    EXPECT_TRUE(dir.Read("a.BAK") == kText);
  }
}

// Putting the original back needs no right beyond writing the file: a
// file of another user's, which plim may write but whose times it may not
// set, is put back and says so, and its older backup stays.
TEST(HoldTheFileTest, AnotherUsersFileIsPutBack) {
  const passwd* user = DirectoryOwner();
  if (user == nullptr)
    GTEST_SKIP() << "needs root, to run plim as another user";
  if (IsWindows())
    GTEST_SKIP() << "Wine lets any user set a file's times";
  const std::string kText = TextWithALateNul();
  TempDir dir;
  dir.Write("a.txt", kText);
  dir.Write("a.BAK", "older");
  // root's file, which the user may write as one of its group.
  ASSERT_EQ(chown(dir.Path("a.txt").c_str(), 0, user->pw_gid), 0);
  ASSERT_EQ(chmod(dir.Path("a.txt").c_str(), 0664), 0);
  GiveAway(dir.path(), user);
  GiveAway(dir.path() / "a.BAK", user);
  RunOptions options;
  options.uid = user->pw_uid;
  options.gid = user->pw_gid;
  Outcome run = RunPlim(dir.path(), {"a.txt"}, options);
  EXPECT_EQ(run.out, "Skip: a.txt - binary file\n" + Summary(0));
  EXPECT_EQ(run.err, "");
  Files files = Snapshot(dir.path());
  EXPECT_TRUE(files["a.txt"] == kText);
  EXPECT_EQ(files["a.BAK"], "older");
  EXPECT_EQ(files.size(), 2u);
}

// The put-back writes again only what the rewrite wrote: a sparse file
// stays sparse.
TEST(HoldTheFileTest, ASparseFileStaysSparse) {
  const std::string kText = Big().text.substr(0, 512 * 1024);
  constexpr off_t kSize = off_t{1} << 30;
  TempDir dir;
  dir.Write("a.txt", kText);
  ASSERT_EQ(truncate(dir.Path("a.txt").c_str(), kSize), 0);
  struct stat before;
  ASSERT_EQ(stat(dir.Path("a.txt").c_str(), &before), 0);
  if (before.st_blocks * 512 > 64 * 1024 * 1024)
    GTEST_SKIP() << "this file system keeps no holes";
  Outcome run = RunPlim(dir.path(), {"a.txt"});
  EXPECT_EQ(run.out, "Skip: a.txt - binary file\n" + Summary(0));
  struct stat after;
  ASSERT_EQ(stat(dir.Path("a.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_size, kSize);
  EXPECT_LE(after.st_blocks, before.st_blocks + 2048) << "blocks of 512 bytes";
  EXPECT_TRUE(Head(dir.path() / "a.txt", kText.size()) == kText);
  EXPECT_FALSE(HasTemporaryCopy(dir.path()));
}

// On a copy-on-write file system the copy shares the file's blocks and
// the rewrite needs new ones.  When that runs out of space, the put-back
// must not need more: it shares the copy's blocks again.
TEST(HoldTheFileTest, AFullCopyOnWriteFileSystemKeepsEverything) {
  TempDir dir, mountPoint;
  const std::string image = dir.Path("xfs.img");
  const std::string command =
      "truncate -s 320M '" + image + "' && mkfs.xfs -q -m reflink=1 '" +
      image + "' 2>/dev/null && mount -o loop '" + image + "' '" +
      mountPoint.path().string() + "' 2>/dev/null";
  if (IsWindows())
    GTEST_SKIP() << "Wine's CopyFileA copies byte by byte, sharing no blocks";
#ifdef PLIM_PORTABLE_POSIX
  GTEST_SKIP() << "the portable build copies through memory, sharing no blocks";
#endif
  if (geteuid() != 0 || system(command.c_str()) != 0)
    GTEST_SKIP() << "cannot make and mount an XFS image with reflink here";
  const std::string kText = ManyShortLines(8 * 1024 * 1024);  // 16 MiB
  const fs::path at = mountPoint.path();
  {
    std::ofstream(at / "a.txt", std::ios::binary) << kText;
    std::ofstream(at / "a.BAK", std::ios::binary) << "older";
  }
  // Leave 4 MiB free: the copy costs nothing, the rewrite 24 MiB.
  std::string fill = "fallocate -l $(( $(stat -f -c '%a*%S' '" + at.string() +
                     "') - 4194304 )) '" + (at / "filler").string() + "'";
  bool filled = system(fill.c_str()) == 0;
  Outcome run;
  Files files;
  if (filled) {
    run = RunPlim(at, {"a.txt"});
    files = Snapshot(at);
  }
  EXPECT_EQ(system(("umount '" + at.string() + "'").c_str()), 0);
  ASSERT_TRUE(filled);
  EXPECT_TRUE(StartsWith(run.out, "Lie: ")) << run.out;
  EXPECT_EQ(run.err, "a.txt: No space left on device\n");
  EXPECT_TRUE(files["a.txt"] == kText);
  EXPECT_EQ(files["a.BAK"], "older");
  EXPECT_EQ(files.size(), 3u);  // and the filler
}

// A run killed while it rewrote a file leaves the file half written and
// its original in the temporary copy.  A later run leaves all three as
// they are and names the copy.
TEST(HoldTheFileTest, ARerunAfterAKillLeavesTheOriginalAlone) {
  const std::string kText = SeveralChunks();
  TempDir dir;
  dir.Write("a.txt", kText);
  dir.Write("a.BAK", "older");
  {
    HeldPlim plim(dir.path(), "WriteAt a.txt#2", {"a.txt"});
    ASSERT_NE(plim.WaitHeld(), "");
    ASSERT_EQ(kill(plim.pid(), SIGKILL), 0);
    Outcome killed = plim.Finish();
    if (!IsWindows()) {
      EXPECT_EQ(killed.signal, SIGKILL);
    }
  }
  const std::string leftover = FileNamed(dir.path(), ".plim-");
  ASSERT_FALSE(leftover.empty());
  Files before = Snapshot(dir.path());
  ASSERT_TRUE(before[leftover] == kText);
  ASSERT_FALSE(before["a.txt"] == kText);
  Outcome run = RunPlim(dir.path(), {"*"});
  EXPECT_EQ(Lines(run.out),
            Lines("Skip: a.BAK - file is its own backup\n"
                  "Skip: " + leftover + " - temporary copy of an earlier run\n"
                  "Skip: a.txt - an earlier run was cut short; its original "
                  "is in " + leftover + "\n" + Summary(0)));
  EXPECT_TRUE(Snapshot(dir.path()) == before);
}

// What a run that met copies a run cut short left says after the run.
const char kCutShortHint[] =
    " was cut short: the files it rewrote have their originals only in "
    "their backups, which another run would replace, so this run rewrote "
    "no other file.\n";

// Copies left by earlier runs beside a file, met by a run, which then
// rewrites no file but those the run cut short had rewritten.  A copy goes
// only where its file provably was never written over, or holds all the
// copy holds: one still being made when its run ended, whatever it holds;
// one made at once whose bytes do not give the sum its name carries, where
// the file gives it.  A whole one holds the original: where the file holds
// what the rewrite makes of it, the commit is finished; otherwise it stays,
// named.  One left by plim 1.0.0 is judged as that version did: cut short
// (without the mark it gave whole copies) beside a file that still starts
// with it and is not what the rewrite makes of it, it goes.  One that
// another user put there is no copy of plim's: it is passed over, neither
// called the original nor deleted, and the file is compacted.
TEST(HoldTheFileTest, LeftoversOfEarlierRuns) {
  const std::string kText = ManyShortLines(1000);
  std::string kCompacted;
  for (int i = 0; i < 1000; ++i)
    kCompacted += "a\r\n";
  // A copy made at once, named with the sum of `of`: 13 digits of base 36,
  // the lowest first.
  const auto summed = [](const std::string& of) {
    uint64_t sum = SumOf(of.data(), of.size());
    std::string digits;
    for (int i = 0; i < 13; ++i, sum /= 36)
      digits += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[sum % 36];
    return "a.txt.plim-" + digits + ".orig";
  };
  enum Fate { kGoes, kStays, kChanged, kFinishes, kPassedOver };
  struct Case {
    const char* what;
    std::string name;
    std::string copy;
    std::string file;
    bool oldMark;  // carries the mark plim 1.0.0 gave a whole copy
    bool planted;  // put there by another user
    Fate fate;
  };
  const std::string nearly = "a b\r\nc";  // compact but for its last line end
  const Case kCases[] = {
      {"being made, cut short", "a.txt.plim-0AZ9QX.part", kText.substr(0, 700),
       kText, false, false, kGoes},
      {"being made, of another text", "a.txt.plim-0AZ9QX.part", "b\nb\n",
       kText, false, false, kGoes},
      {"being made, empty", "a.txt.plim-0AZ9QX.part", "", kText, false, false,
       kGoes},
      {"whole", "a.txt.plim-0AZ9QX.orig", "b\nb\n", kText, false, false,
       kStays},
      {"whole, empty", "a.txt.plim-0AZ9QX.orig", "", kText, false, false,
       kStays},
      {"whole, all the file holds", "a.txt.plim-0AZ9QX.orig", kText, kText,
       false, false, kGoes},
      {"whole, its file rewritten from it", "a.txt.plim-0AZ9QX.orig", kText,
       kCompacted, false, false, kFinishes},
      {"1.0.0, cut short", "a.txt.plim-0AZ9QX", kText.substr(0, 700), kText,
       false, false, kGoes},
      {"1.0.0, cut short, empty", "a.txt.plim-0AZ9QX", "", kText, false, false,
       kGoes},
      {"1.0.0, whole", "a.txt.plim-0AZ9QX", kText.substr(0, 700), kText, true,
       false, kStays},
      {"1.0.0, whole, all the file holds", "a.txt.plim-0AZ9QX", kText, kText,
       true, false, kGoes},
      {"1.0.0, whole, its file rewritten from it", "a.txt.plim-0AZ9QX", kText,
       kCompacted, true, false, kFinishes},
      {"1.0.0, cut short, of another text", "a.txt.plim-0AZ9QX", "b\nb\n",
       kText, false, false, kStays},
      {"1.0.0, without its mark, its file rewritten from it",
       "a.txt.plim-0AZ9QX", nearly, nearly + "\r\n", false, false, kStays},
      {"planted, whole", "a.txt.plim-Q7Q7Q7.orig", "b\nb\n", kText, false,
       true, kPassedOver},
      {"summed, whole", summed("b\nb\n"), "b\nb\n", kText, false, false,
       kStays},
      {"summed, whole, empty", summed(""), "", kText, false, false, kStays},
      {"summed, whole, all the file holds", summed(kText), kText, kText, false,
       false, kGoes},
      {"summed, whole, its file rewritten from it", summed(kText), kText,
       kCompacted, false, false, kFinishes},
      {"summed, cut short", summed(kText), kText.substr(0, 700), kText, false,
       false, kGoes},
      {"summed, its bytes lost", summed(kText), std::string(kText.size(), '\0'),
       kText, false, false, kGoes},
      {"summed, empty", summed(kText), "", kText, false, false, kGoes},
      // Changed since, by an editor or a tool, its file rewritten: the
      // original may be in it still.
      {"summed, changed, its file rewritten", summed(kText), kText + "\n",
       kCompacted, false, false, kChanged},
      {"summed, changed as its file was", summed(kText), kCompacted + "x",
       kCompacted + "x", false, false, kGoes},
      {"planted, summed", summed("b\nb\n"), "b\nb\n", kText, false, true,
       kPassedOver},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Windows marked a whole copy by a creation time later than its
    // last-write time; Wine keeps no creation time of its own.
    if (IsWindows() && c.oldMark)
      continue;
    const passwd* stranger = c.planted ? DirectoryOwner() : nullptr;
    if (c.planted && (stranger == nullptr || IsWindows()))
      continue;  // needs root, to be another user
    TempDir dir;
    Populate(dir, {{"a.txt", c.file}, {"a.BAK", "older"}, {c.name, c.copy}});
    if (stranger != nullptr)
      GiveAway(dir.path() / c.name, stranger);
    // Read before its times are set: reading may move its access time.
    Files before = Snapshot(dir.path());
    GiveCopyTimes(dir.path() / c.name, c.oldMark);
    Outcome run = RunPlim(dir.path(), {"a.txt"});
    Files after = Snapshot(dir.path());
    if (c.fate == kPassedOver) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, Done(1000) + Summary(1));
      EXPECT_TRUE(after["a.BAK"] == c.file);
      EXPECT_EQ(after[c.name], c.copy);
      continue;
    }
    EXPECT_NE(run.err.find(kCutShortHint), std::string::npos) << run.err;
    switch (c.fate) {
      case kGoes:
        EXPECT_EQ(run.out, Summary(0));
        before.erase(c.name);
        EXPECT_TRUE(after == before);
        break;
      case kStays:
        EXPECT_EQ(run.out,
                  "Skip: a.txt - an earlier run was cut short; its original "
                  "is in " + c.name + "\n" + Summary(0));
        EXPECT_TRUE(after == before);
        break;
      case kChanged:
        EXPECT_EQ(run.out,
                  "Skip: a.txt - an earlier run was cut short; its original "
                  "may be in " + c.name + ", changed since\n" + Summary(0));
        EXPECT_TRUE(after == before);
        break;
      case kFinishes:
        EXPECT_EQ(run.out,
                  "Finished: a.txt - rewritten by an earlier run cut short; "
                  "its original is now in a.BAK\n" + Summary(1));
        EXPECT_TRUE(after["a.BAK"] == c.copy);
        EXPECT_TRUE(after["a.txt"] == c.file);
        EXPECT_EQ(after.size(), 2u);
        break;
      case kPassedOver:
        break;
    }
  }
}

}  // namespace

namespace {

// A file named like plim's temporary copies of another (`x.plim-ABCDEF`
// plus an extension) is a file like any other: its backup is no copy of
// `x`, and `x` keeps a backup of its own, run after run, whatever the
// permission bits and whoever runs plim.
TEST(NamesTest, NamesLikeTemporaryOnesAreFilesLikeAnyOther) {
  for (mode_t mode : {0400, 0644}) {
    // Wine lets root write a read-only file, Windows does not.
    if (IsWindows() && mode == 0400)
      continue;
    for (bool asOwner : {false, true}) {
      const passwd* owner = asOwner ? DirectoryOwner() : nullptr;
      if (asOwner && (owner == nullptr || IsWindows()))
        continue;
      SCOPED_TRACE(std::to_string(mode) + (asOwner ? " as nobody" : ""));
      TempDir dir;
      // The same text, so a copy of one would be the start of the other.
      Populate(dir, {{"x", " same \n"}, {"x.plim-ABCDEF.txt", " same \n"}});
      if (!IsWindows()) {
        ASSERT_EQ(chmod(dir.Path("x.plim-ABCDEF.txt").c_str(), mode), 0);
      }
      RunOptions options;
      if (owner != nullptr) {
        options.uid = owner->pw_uid;
        options.gid = owner->pw_gid;
        GiveAway(dir.path(), owner);
        GiveAway(dir.path() / "x", owner);
        GiveAway(dir.path() / "x.plim-ABCDEF.txt", owner);
      }
      // 0400 leaves the owner no write: only root rewrites it.
      const bool writable = mode == 0644 || owner == nullptr;
      for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Outcome second = RunPlim(dir.path(), {"x.plim-ABCDEF.txt"}, options);
        Outcome first = RunPlim(dir.path(), {"x"}, options);
        EXPECT_EQ(first.out, Done(1) + Summary(1)) << first.err;
        if (writable) {
          EXPECT_EQ(second.out, Done(1) + Summary(1)) << second.err;
        }
      }
      Files files = Snapshot(dir.path());
      EXPECT_EQ(files["x"], "same\r\n");
      EXPECT_EQ(files["x.BAK"], "same\r\n");  // the second run's
      if (writable) {
        EXPECT_EQ(files["x.plim-ABCDEF.BAK"], "same\r\n");
      }
      EXPECT_EQ(files.size(), writable ? 4u : 3u);
    }
  }
}

// A copy cut short by an earlier run that cannot be deleted (the directory
// is another user's) leaves the file alone, with the reason.
TEST(NamesTest, ALeftoverThatCannotBeDeletedLeavesTheFileAlone) {
  const passwd* user = DirectoryOwner();
  if (user == nullptr || IsWindows())
    GTEST_SKIP() << "needs root, to run plim as nobody in root's directory";
  TempDir dir;
  Populate(dir, {{"a.txt", " text \n"}, {"a.txt.plim-ABC123", " te"}});
  GiveAway(dir.path() / "a.txt", user);
  GiveAway(dir.path() / "a.txt.plim-ABC123", user);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  Files before = Snapshot(dir.path());
  GiveCopyTimes(dir.path() / "a.txt.plim-ABC123", false);
  RunOptions options;
  options.uid = user->pw_uid;
  options.gid = user->pw_gid;
  Outcome run = RunPlim(dir.path(), {"a.txt"}, options);
  EXPECT_EQ(run.out, Summary(0));
  EXPECT_EQ(run.err.rfind("\a\nDelete File Error !\na.txt.plim-ABC123: "
                          "Permission denied\nAn earlier run of plim in . "
                          "was cut short: ",
                          0),
            0u)
      << run.err;
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// A directory plim may not write into (another user's, whose files the
// user may write): no copy can be made beside a file there, and the report
// names the directory as what cannot be written, after the file it leaves
// as it was.
TEST(NamesTest, ADirectoryItMayNotWriteIsNamed) {
  const passwd* user = DirectoryOwner();
  if (user == nullptr || IsWindows())
    GTEST_SKIP() << "needs root, to run plim as nobody in root's directory";
  struct Case {
    const char* wildcard;
    const char* name;       // the file
    const char* directory;  // as the report names it
  };
  const Case kCases[] = {
      {"*.txt", "a.txt", "."},
      {"notes/*.txt", "notes/a.txt", "notes/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.wildcard);
    TempDir dir;
    Populate(dir, {{"a.txt", " a \n"}, {"notes/a.txt", " a \n"}});
    GiveAway(dir.path() / "a.txt", user);
    GiveAway(dir.path() / "notes/a.txt", user);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.Path("notes").c_str(), 0755), 0);
    const Files before = Snapshot(dir.path());
    RunOptions options;
    options.uid = user->pw_uid;
    options.gid = user->pw_gid;
    Outcome run = RunPlim(dir.path(), {c.wildcard}, options);
    EXPECT_EQ(run.out, Summary(0));
    EXPECT_EQ(run.err, "\a\nBackup File Error !\n" + std::string(c.name) +
                           ": its directory " + c.directory +
                           " cannot be written: Permission denied\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// Every last-write time the file system holds is kept on the backup:
// before 1970 with a fraction of a second, past 2038, past 2262.
TEST(NamesTest, TheBackupKeepsTheLastWriteTime) {
  const timespec kTimes[] = {
      {-1, 500000000},   // 1969-12-31 23:59:59.5
      {0, 0},            // 1970-01-01 00:00:00
      {2147483648, 0},   // 2038-01-19 03:14:08
      {10413792000, 0},  // 2300-01-01
      {time(nullptr), 123456700},
  };
  for (const timespec& t : kTimes) {
    SCOPED_TRACE(t.tv_sec);
    TempDir dir;
    dir.Write("a.txt", " text \n");
    const timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("a.txt").c_str(), times, 0), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.Path("a.txt").c_str(), &st), 0);
    if (st.st_mtim.tv_sec != t.tv_sec || st.st_mtim.tv_nsec != t.tv_nsec)
      continue;  // not a time this file system holds
    Outcome run = RunPlim(dir.path(), {"a.txt"});
    EXPECT_EQ(run.out, Done(1) + Summary(1)) << run.err;
    ASSERT_EQ(stat(dir.Path("a.BAK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, t.tv_sec);
    // Windows keeps tenths of a microsecond; a port that reads whole
    // seconds only can keep no more.
#ifdef PLIM_PORTABLE_POSIX
    if (!IsWindows()) {
      EXPECT_EQ(st.st_mtim.tv_nsec, 0);
      continue;
    }
#endif
    EXPECT_EQ(st.st_mtim.tv_nsec, t.tv_nsec);
  }
}

}  // namespace

namespace {

// The first line that `fd` gives, "" when it ends first.
std::string FirstLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return "";
    line += c;
    if (c == '\n')
      return line;
  }
}

// What a run in "." says while it waits for the process `pid`, of the
// user `user`, that runs `command` and holds the directory's lock, where
// the system tells who that is.
std::string WaitingFor([[maybe_unused]] pid_t pid,
                       [[maybe_unused]] const std::string& command,
                       [[maybe_unused]] uid_t user) {
#ifdef PLIM_PORTABLE_POSIX
  return "Waiting for another run of plim in . to finish\n";
#else
  const passwd* entry = getpwuid(user);
  return "Waiting for the lock on ., held by process " + std::to_string(pid) +
         " (" + command + ") of " +
         (entry != nullptr ? entry->pw_name : "user " + std::to_string(user)) +
         "; Ctrl-C stops waiting\n";
#endif
}

// A run that finds another at work in its directory waits for it, saying
// so; an interrupt while it waits ends it with nothing touched.
TEST(TurnsTest, AnInterruptWhileWaitingForAnotherRunChangesNothing) {
  if (IsWindows())
    GTEST_SKIP() << "a Windows run's lock is a mutex of its session, out of "
                    "this driver's reach";
  TempDir dir;
  dir.Write("a.txt", " a \n");
  // The other run: it holds the directory's lock.  This driver stands for
  // it, and is named as the program it is.
  const int other = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::string command;
  std::getline(std::ifstream("/proc/self/comm"), command);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  RunOptions options;
  options.errFd = fds[1];
  PlimProcess plim(dir.path(), {"a.txt"}, options);
  close(fds[1]);
  ASSERT_EQ(FirstLine(fds[0]), WaitingFor(getpid(), command, geteuid()));
  ASSERT_EQ(kill(plim.pid(), SIGINT), 0);
  ReadToEnd(fds[0]);
  close(fds[0]);
  Outcome run = plim.Wait();
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(run.out, Summary(0));
  EXPECT_EQ(Snapshot(dir.path()), (Files{{"a.txt", " a \n"}}));
  // Once the other run is gone, the directory is free.
  ASSERT_EQ(close(other), 0);
  EXPECT_EQ(RunPlim(dir.path(), {"a.txt"}).out, Done(1) + Summary(1));
}

// Any user who may read a directory may hold its lock, as runs do: a run
// that finds another program holding it says which, and whose, so that
// the user can end it or give up the wait, and goes on once it lets go.
TEST(TurnsTest, AnotherProgramHoldingTheLockIsNamedAndWaitedFor) {
  if (IsWindows())
    GTEST_SKIP() << "Windows does not tell who holds a mutex";
  TempDir dir;
  dir.Write("a.txt", " a \n");
  const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  const uid_t user = nobody != nullptr ? nobody->pw_uid : geteuid();
  ForeignHolder holder(dir.path(), nobody != nullptr ? nobody->pw_uid : 0,
                       nobody != nullptr ? nobody->pw_gid : 0);
  ASSERT_TRUE(holder.held());
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  RunOptions options;
  options.errFd = fds[1];
  PlimProcess plim(dir.path(), {"a.txt"}, options);
  close(fds[1]);
  const std::string waiting = WaitingFor(holder.pid(), "flock", user);
  EXPECT_EQ(FirstLine(fds[0]), waiting);
  holder.Release();
  Outcome run = WaitOrKill(&plim);
  EXPECT_EQ(ReadToEnd(fds[0]), "");
  close(fds[0]);
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  EXPECT_EQ(Snapshot(dir.path()),
            (Files{{"a.txt", "a\r\n"}, {"a.BAK", " a \n"}}));
}

}  // namespace

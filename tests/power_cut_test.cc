// A power cut or a kernel crash during a run, on a real file system: plim
// works in an ext4 image on a loop device, and at chosen moments the image
// file is copied as it stands, without a sync.  The copy holds only what
// ext4 had sent to its disk by then, which is what a crash leaves, and
// mounting it replays the journal.  Every original must be in its file, in
// its backup or in a whole copy; a file the run said was done must be done;
// and the next run over the copy may name as the original only a copy that
// holds it, and loses none.  Needs root, loop devices and mkfs.ext4.

#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plim_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// ext4 commits its journal only when asked to: by plim's sync points and
// by the test (CommitJournal).  So no commit of its own is on its way to
// the disk while the image is copied: a copy holds one moment's disk, not
// parts of two.  Without noauto_da_alloc ext4 would start writing a
// file's data when the file is renamed over another or cut to nothing,
// which plim must not count on.
constexpr char kMountOptions[] = "commit=3600,noauto_da_alloc";

// A file of another program's on the same file system.
constexpr char kNeighbour[] = "neighbour.log";

std::string ErrorText(int error) { return strerror(error); }

// Runs a program with its output thrown away: its exit status, 127 when
// it cannot be run, -1 when it did not exit.
int RunQuietly(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& word : command)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
      _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR)
      return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The image file's bytes as they stand: whatever ext4 has not yet sent to
// its loop device is not in them.
bool CopyImage(const std::string& from, const std::string& to) {
  std::error_code ignored;
  fs::remove(to, ignored);
  return RunQuietly({"cp", "--sparse=always", from, to}) == 0;
}

// An image file on a loop device of its own, detached at the end.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }
  // Why there is none, when there is none.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string error_;
};

LoopDevice::LoopDevice(const std::string& image) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    error_ = "/dev/loop-control: " + ErrorText(errno);
    return;
  }
  const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (backing < 0)
    error_ = image + ": " + ErrorText(errno);
  // Another process may take the free device first: then another one.
  for (int attempt = 0; backing >= 0 && fd_ < 0 && attempt < 16; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      error_ = "no free loop device: " + ErrorText(errno);
      break;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      error_ = path + ": " + ErrorText(errno);
      break;
    }
    if (ioctl(fd, LOOP_SET_FD, backing) == 0) {
      fd_ = fd;
      path_ = path;
      error_.clear();
      break;
    }
    const int error = errno;
    error_ = path + ": " + ErrorText(error);
    EXPECT_EQ(close(fd), 0) << path;
    if (error != EBUSY)
      break;
  }
  if (backing >= 0) {
    EXPECT_EQ(close(backing), 0) << image;
  }
  EXPECT_EQ(close(control), 0);
}

LoopDevice::~LoopDevice() {
  if (fd_ < 0)
    return;
  // On a device still in use this detaches it once the last user lets go.
  if (ioctl(fd_, LOOP_CLR_FD) != 0)
    ADD_FAILURE() << path_ << ": " << ErrorText(errno);
  EXPECT_EQ(close(fd_), 0) << path_;
}

// A file system mounted for as long as this lives.  A lazy one is taken
// out of sight at the end and goes once nothing holds it: a scratch file
// system whose image a loop device may hold a moment longer, while a
// prober such as udev's still has the device open.
class Mount {
 public:
  Mount(const std::string& source, const fs::path& at, const char* type,
        const char* options, bool lazy = false);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  // Why it is not mounted, when it is not.
  const std::string& error() const { return error_; }

 private:
  fs::path at_;
  bool lazy_;
  std::string error_;
};

Mount::Mount(const std::string& source, const fs::path& at, const char* type,
             const char* options, bool lazy)
    : at_(at), lazy_(lazy) {
  if (mount(source.c_str(), at.c_str(), type, 0, options) != 0)
    error_ = "mount " + source + ": " + ErrorText(errno);
}

Mount::~Mount() {
  if (error_.empty() && umount2(at_.c_str(), lazy_ ? MNT_DETACH : 0) != 0) {
    ADD_FAILURE() << "umount " << at_ << ": " << ErrorText(errno);
    umount2(at_.c_str(), MNT_DETACH);
  }
}

// An ext4 image file mounted through a loop device of its own, for as
// long as this lives.
class MountedImage {
 public:
  explicit MountedImage(const std::string& image);
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  const fs::path& path() const { return at_.path(); }
  // Why it is not mounted, when it is not.
  const std::string& error() const {
    return mount_ ? mount_->error() : loop_.error();
  }

 private:
  LoopDevice loop_;
  TempDir at_;
  std::optional<Mount> mount_;
};

MountedImage::MountedImage(const std::string& image) : loop_(image) {
  if (loop_.error().empty())
    mount_.emplace(loop_.path(), at_.path(), "ext4", kMountOptions);
}

// What ext4's timer does every few seconds, at once: another program's
// fsync commits the journal, and with it every name and size the run has
// changed so far, while of the data written only that program's own goes
// to the disk.
void CommitJournal(const fs::path& dir) {
  const std::string path = (dir / kNeighbour).string();
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path << ": " << ErrorText(errno);
  const bool synced = write(fd, "x", 1) == 1 && fsync(fd) == 0;
  const int error = errno;
  ASSERT_EQ(close(fd), 0) << path;
  ASSERT_TRUE(synced) << path << ": " << ErrorText(error);
}

// What the kernel's writeback does in its own time: the data written so
// far go to the disk, while the journal, and with it every name and size
// changed since its last commit, waits.
void WriteBack(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file())
      continue;
    const std::string path = entry.path().string();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path << ": " << ErrorText(errno);
    const bool written =
        sync_file_range(fd, 0, 0,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER) == 0;
    const int error = errno;
    ASSERT_EQ(close(fd), 0) << path;
    ASSERT_TRUE(written) << path << ": " << ErrorText(error);
  }
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  out.close();
  ASSERT_TRUE(out) << path;
}

struct TextFile {
  std::string name;
  std::string backup;
  std::string text;
  const char* older;  // what the backup held before, or null
  std::string compacted;
  std::string done;  // the line that says it is done
};

std::string Repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += line;
  return text;
}

// Each with its own number of lines, so that a "Done" line names its file.
// Those past the first chunk of 128 KiB are rewritten in pieces.
std::vector<TextFile> Fixture() {
  return {
      {"a.txt", "a.BAK", "  alpha   beta \n\tgamma\n", nullptr, "", ""},
      {"b.txt", "b.BAK", Repeat("x\n", 70000), nullptr, "", ""},
      {"c.txt", "c.BAK", " one \n two  \n  three\n", "older", "", ""},
      // Compact but for its last line end, which the rewrite adds.
      {"d.txt", "d.BAK", "a b\r\nc d\r\ne f\r\ng", nullptr, "", ""},
      {"e.txt", "e.BAK", Repeat("  word   word\t \n", 9000), nullptr, "", ""},
  };
}

void Populate(const fs::path& dir, const std::vector<TextFile>& files) {
  for (const TextFile& f : files) {
    ASSERT_NO_FATAL_FAILURE(WriteFile(dir / f.name, f.text));
    if (f.older != nullptr) {
      ASSERT_NO_FATAL_FAILURE(WriteFile(dir / f.backup, f.older));
    }
  }
}

// What a run that nothing cuts short makes of each file, and says of it.
void LearnTheRun(std::vector<TextFile>* files) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(Populate(dir.path(), *files));
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  ASSERT_EQ(run.err, "");
  Files after = Snapshot(dir.path());
  std::istringstream out(run.out);
  std::string line;
  for (TextFile& f : *files) {
    ASSERT_TRUE(after[f.backup] == f.text) << f.name;
    f.compacted = after[f.name];
    ASSERT_TRUE(std::getline(out, line) && StartsWith(line, "Done: "))
        << run.out;
    f.done = line;
    for (const TextFile& other : *files) {
      ASSERT_TRUE(&other == &f || other.done != f.done) << run.out;
    }
  }
}

bool Holds(const Files& files, const std::string& name,
           const std::string& content) {
  const auto found = files.find(name);
  return found != files.end() && found->second == content;
}

// Whether the original of `f` is in `files`: in the file, in its backup,
// or in a whole copy.
bool OriginalKept(const Files& files, const TextFile& f) {
  if (Holds(files, f.name, f.text) || Holds(files, f.backup, f.text))
    return true;
  for (const auto& [name, content] : files) {
    if (StartsWith(name, f.name + ".plim-") && EndsWith(name, ".orig") &&
        content == f.text)
      return true;
  }
  return false;
}

// The names and sizes, to show what a crash left.
std::string Listing(const Files& files) {
  std::string listing;
  for (const auto& [name, content] : files)
    listing += name + " " + std::to_string(content.size()) + "\n";
  return listing;
}

// The copies a run names as originals, by the file they are of.
std::map<std::string, std::string> NamedOriginals(const std::string& said) {
  const std::string kSkip = "Skip: ",
                    kWhere = " - an earlier run was cut short; its original "
                             "is in ";
  std::map<std::string, std::string> named;
  std::istringstream in(said);
  for (std::string line; std::getline(in, line);) {
    const size_t where = line.find(kWhere);
    if (StartsWith(line, kSkip) && where != std::string::npos)
      named[line.substr(kSkip.size(), where - kSkip.size())] =
          line.substr(where + kWhere.size());
  }
  return named;
}

// Mounts the copy of a disk a crash left, after the run had said `said`,
// checks it, and runs plim again over it.
void CheckCrashCopy(const std::string& image, const std::string& said,
                    const std::vector<TextFile>& files) {
  MountedImage disk(image);
  ASSERT_EQ(disk.error(), "");
  const Files state = Snapshot(disk.path());
  SCOPED_TRACE("the disk holds:\n" + Listing(state));
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    if (!StartsWith(line, "Done: "))
      continue;
    const TextFile* done = nullptr;
    for (const TextFile& f : files) {
      if (f.done == line)
        done = &f;
    }
    ASSERT_NE(done, nullptr) << line;
    EXPECT_TRUE(Holds(state, done->name, done->compacted)) << done->name;
    EXPECT_TRUE(Holds(state, done->backup, done->text)) << done->name;
  }
  std::map<std::string, bool> committed;
  for (const TextFile& f : files) {
    EXPECT_TRUE(OriginalKept(state, f)) << f.name;
    committed[f.name] =
        Holds(state, f.name, f.compacted) && Holds(state, f.backup, f.text);
  }

  const Outcome next = RunPlim(disk.path(), {"*.txt"});
  const Files after = Snapshot(disk.path());
  SCOPED_TRACE("the next run said:\n" + next.out + next.err + "and left:\n" +
               Listing(after));
  for (const auto& [name, copy] : NamedOriginals(next.out)) {
    bool known = false;
    for (const TextFile& f : files) {
      if (f.name != name)
        continue;
      known = true;
      EXPECT_TRUE(Holds(after, copy, f.text)) << copy << " named for " << name;
    }
    EXPECT_TRUE(known) << name;
  }
  for (const TextFile& f : files) {
    // A second run over a file the first one finished replaces its
    // backup, as it must.
    if (committed[f.name])
      continue;
    EXPECT_TRUE(OriginalKept(after, f)) << f.name;
    // A backup the next run made is of the file as the crash left it; or,
    // where it finished what the first run had done but for the commit,
    // the original, its file compacted.
    const auto backup = after.find(f.backup);
    const auto was = state.find(f.backup);
    if (backup != after.end() &&
        (was == state.end() || was->second != backup->second)) {
      if (next.out.find("Finished: " + f.name + " - ") != std::string::npos) {
        EXPECT_TRUE(backup->second == f.text) << f.name;
        EXPECT_TRUE(Holds(after, f.name, f.compacted)) << f.name;
      } else {
        EXPECT_TRUE(Holds(state, f.name, backup->second)) << f.name;
      }
    }
  }
}

struct Moment {
  const char* what;
  const char* step;  // where plim is held, or null for after the run
  const char* held;  // what the step is, as the stepper says
};

// Batches of three files: a.txt, b.txt and c.txt, then d.txt and e.txt.
// b.txt and e.txt are too large to be copied at once: their copies are
// named whole after they are on the disk, the others carry their sums.
constexpr size_t kBatchFiles = 3;
const Moment kMoments[] = {
    {"copies made, not yet on the disk", "Sync#1", "Sync"},
    {"copies on the disk, the large one not named whole", "Rename#1",
     "Rename b.txt.plim-"},
    {"the large copy named whole, the name not on the disk", "Sync#2", "Sync"},
    {"before the first write over a file", "Truncate a.txt", "Truncate a.txt"},
    {"one file rewritten", "WriteAt b.txt", "WriteAt b.txt"},
    {"two files rewritten", "Truncate c.txt", "Truncate c.txt"},
    {"files rewritten, not yet on the disk", "Sync#3", "Sync"},
    {"before the first copy becomes a backup", "Rename a.BAK", "Rename a.BAK"},
    {"one copy made a backup", "Rename b.BAK", "Rename b.BAK"},
    {"before a copy replaces an older backup", "Rename c.BAK", "Rename c.BAK"},
    {"backups named, the names not on the disk; the next batch's copies made",
     "Sync#4", "Sync"},
    {"next batch, the large copy not named whole", "Rename#5",
     "Rename e.txt.plim-"},
    {"next batch, the large copy named whole", "Sync#5", "Sync"},
    {"next batch, before the first write", "WriteAt d.txt", "WriteAt d.txt"},
    {"next batch, one file rewritten", "WriteAt e.txt", "WriteAt e.txt"},
    {"a file rewritten in pieces, before its cut", "Truncate e.txt",
     "Truncate e.txt"},
    {"next batch, files rewritten", "Sync#6", "Sync"},
    {"next batch, before the first backup", "Rename d.BAK", "Rename d.BAK"},
    {"next batch, one copy made a backup", "Rename e.BAK", "Rename e.BAK"},
    {"next batch, backups named", "Sync#7", "Sync"},
    {"after the run", nullptr, nullptr},
};

// A way to take the disk at a moment as a crash may leave it.
struct Take {
  const char* what;
  void (*before)(const fs::path& dir);  // null: as it stands
};

// Runs plim over a fresh copy of `base` up to `moment`, copies the disk
// there in each of the ways `takes`, ends plim as a crash would, and checks
// each copy, counting them in `disks`.
void CrashAt(const Moment& moment, const std::vector<Take>& takes,
             const std::string& base, const TempDir& work,
             const std::vector<TextFile>& files, int* disks) {
  const std::string live = work.Path("live.img");
  const auto imageOf = [&](const Take& take) {
    return work.Path(std::string(take.what) + ".img");
  };
  ASSERT_TRUE(CopyImage(base, live));
  std::string said;
  {
    MountedImage disk(live);
    ASSERT_EQ(disk.error(), "");
    const auto takeCopies = [&] {
      for (const Take& take : takes) {
        if (take.before != nullptr) {
          ASSERT_NO_FATAL_FAILURE(take.before(disk.path()));
        }
        ASSERT_TRUE(CopyImage(live, imageOf(take)));
      }
    };
    if (moment.step == nullptr) {
      said = RunPlim(disk.path(), {"*.txt"}).out;
      ASSERT_NO_FATAL_FAILURE(takeCopies());
    } else {
      RunOptions options;
      options.batchFiles = kBatchFiles;
      HeldPlim plim(disk.path(), moment.step, {"*.txt"}, options);
      const std::string held = plim.WaitHeld();
      ASSERT_NE(held.find(" " + std::string(moment.held)), std::string::npos)
          << held;
      ASSERT_NO_FATAL_FAILURE(takeCopies());
      ASSERT_EQ(kill(plim.pid(), SIGKILL), 0);
      said = plim.Finish().out;
    }
  }
  SCOPED_TRACE("the run had said:\n" + said);
  for (const Take& take : takes) {
    SCOPED_TRACE(take.what);
    ASSERT_NO_FATAL_FAILURE(CheckCrashCopy(imageOf(take), said, files));
    ++*disks;
  }
}

TEST(PowerCutTest, NoOriginalIsLostAndNoMessageIsFalse) {
  if (IsWindows())
    GTEST_SKIP() << "tests the POSIX build's sync points; Wine makes the "
                    "Windows build's its own way";
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to attach loop devices and mount";
  TempDir work;
  // Images in memory: each sync point of plim's, on the disk beneath,
  // would cost a wait for that disk too.  Not needed, only quicker.
  const Mount inMemory("plim-test", work.path(), "tmpfs", "size=256m", true);
  const std::string base = work.Path("base.img");
  ASSERT_NO_FATAL_FAILURE(WriteFile(base, ""));
  fs::resize_file(base, 32 << 20);
  const int made =
      RunQuietly({"mkfs.ext4", "-q", "-F", "-b", "4096", "-I", "256", "-E",
                  "lazy_itable_init=0,lazy_journal_init=0", base});
  if (made == 127)
    GTEST_SKIP() << "needs mkfs.ext4 (package e2fsprogs)";
  ASSERT_EQ(made, 0) << "mkfs.ext4";
  std::vector<TextFile> files = Fixture();
  ASSERT_NO_FATAL_FAILURE(LearnTheRun(&files));
  {
    MountedImage disk(base);
    if (!disk.error().empty())
      GTEST_SKIP() << "cannot mount an ext4 image on a loop device: "
                   << disk.error();
    ASSERT_NO_FATAL_FAILURE(Populate(disk.path(), files));
    ASSERT_NO_FATAL_FAILURE(WriteFile(disk.path() / kNeighbour, ""));
  }
  // The disk as it stands; once the journal has committed what the run
  // changed so far, without the data it wrote; once those data are on it,
  // without the journal's commit.  Each but the first changes what the
  // disk holds from then on, so the last is made in a run of its own.
  const std::vector<std::vector<Take>> kRuns = {
      {{"as it stands", nullptr}, {"journal committed", CommitJournal}},
      {{"data written back", WriteBack}},
  };
  int disks = 0;
  for (const Moment& moment : kMoments) {
    for (const std::vector<Take>& takes : kRuns) {
      SCOPED_TRACE(moment.what);
      ASSERT_NO_FATAL_FAILURE(
          CrashAt(moment, takes, base, work, files, &disks));
    }
  }
  printf("%zu moments, %d disks\n", std::size(kMoments), disks);
}

}  // namespace

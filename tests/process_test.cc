// What plim does about the process it runs in: standard streams that were
// closed when it started, signals that would end it, a reader of its output
// that stalls, a search that fails.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interrupts.h"
#include "plim_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Words of every message plim prints, to look for in the files it leaves.
bool HoldsPlimText(const std::string& content) {
  for (const char* word : {"Done", "Processed", "Error", "Skip", "Lie"}) {
    if (content.find(word) != std::string::npos)
      return true;
  }
  return false;
}

// The names and sizes of `files`, to show what differs without the text.
std::string Describe(const Files& files) {
  std::string text;
  for (const auto& [name, content] : files) {
    text += name + " (" + std::to_string(content.size()) + " bytes";
    if (HoldsPlimText(content))
      text += ", with plim's text";
    text += ") ";
  }
  return text;
}

// The user plim runs as to meet what only root may pass: nobody, when the
// tests run as root and nobody can start plim.  0 with `why` set otherwise.
uid_t Unprivileged(RunOptions* options, std::string* why) {
  if (geteuid() != 0)
    return geteuid();
  if (IsWindows()) {
    *why = "Wine keeps its prefix for the user who made it";
    return 0;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    *why = "no unprivileged user to run as";
    return 0;
  }
  options->uid = nobody->pw_uid;
  options->gid = nobody->pw_gid;
  TempDir dir;
  Outcome version = RunPlim(dir.path(), {"--version"}, *options);
  if (version.status != 0) {
    *why = "nobody cannot start the plim under test (exit status " +
           std::to_string(version.status) + "): a directory above it is "
           "closed to other users";
    return 0;
  }
  return nobody->pw_uid;
}

// A closed standard stream is not the first file plim opens: its messages
// never reach a user's file, whether the file is rewritten or left alone.
TEST(ProcessTest, ClosedStandardStreamsStayOutOfTheFiles) {
  struct Fixture {
    const char* what;
    Files files;
    rlim_t sizeLimit;
    Files after;
    std::string out;  // what the open stream gets, when it is stdout
    std::string err;  // what stderr starts with, when it is open
  };
  const Fixture kFixtures[] = {
      {"a success",
       {{"a.txt", " a  b \n"}},
       0,
       {{"a.txt", "a b\r\n"}, {"a.BAK", " a  b \n"}},
       Done(1) + Summary(1),
       ""},
      {"a backup name taken by a directory",
       {{"a.txt", " a  b \n"}, {"a.BAK/x", "x"}},
       0,
       {{"a.txt", " a  b \n"}, {"a.BAK/x", "x"}},
       Summary(0),
       "\a\nBackup File Error !\na.BAK: "},
      {"a copy past the file-size limit",
       {{"a.txt", std::string(20000, 'a') + "\n"}, {"a.BAK", "older"}},
       15000,
       {{"a.txt", std::string(20000, 'a') + "\n"}, {"a.BAK", "older"}},
       Summary(0),
       "\a\nBackup File Error !\na.txt: "},
      {"a rewrite past the file-size limit",
       {{"a.txt", std::string(20000, 'a') + "\n"}, {"a.BAK", "older"}},
       20001,
       {{"a.txt", std::string(20000, 'a') + "\n"}, {"a.BAK", "older"}},
       "Lie: 1 - write output file error !\n" + Summary(0),
       "a.txt: "},
  };
  for (const Fixture& f : kFixtures) {
    for (bool closeOut : {true, false}) {
      SCOPED_TRACE(std::string(f.what) + (closeOut ? ", >&-" : ", 2>&-"));
      TempDir dir;
      Populate(dir, f.files);
      RunOptions options;
      options.closeOut = closeOut;
      options.closeErr = !closeOut;
      options.fileSizeLimit = f.sizeLimit;
      Outcome run = RunPlim(dir.path(), {"*.txt"}, options);
      EXPECT_EQ(run.status, 0);
      Files after = Snapshot(dir.path());
      // The expected files hold none of plim's text.
      EXPECT_TRUE(after == f.after) << Describe(after);
      if (closeOut) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.compare(0, f.err.size(), f.err), 0) << run.err;
      } else {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, f.out);
      }
    }
  }
}

// Every signal that would end plim mid-rewrite is caught like Ctrl-C: the
// file is put back, the run summed up, and plim dies of that signal.  One
// that plim started with ignored (nohup) stays ignored.
TEST(ProcessTest, EveryDeadlySignalUndoesTheFileInHand) {
  if (IsWindows())
    GTEST_SKIP() << "Windows has no such signals; Wine ends a program on "
                    "them its own way";
  struct Case {
    int sig;
    bool ignored;
  };
  const Case kCases[] = {
      {SIGQUIT, false}, {SIGUSR1, false}, {SIGALRM, false},
      {SIGRTMIN + 2, false}, {SIGUSR2, true},
  };
  const BigText& big = Big();
  const std::string kHead = big.text.substr(0, 16);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) +
                 (c.ignored ? ", ignored" : ""));
    TempDir dir;
    dir.Write("a.txt", big.text);
    dir.Write("a.BAK", "older");
    RunOptions options;
    if (c.ignored)
      options.ignoredSignals = {c.sig};
    PlimProcess plim(dir.path(), {"a.txt"}, options);
    ASSERT_TRUE(StopWhen(&plim, [&] {
      return HasTemporaryCopy(dir.path()) &&
             Head(dir.path() / "a.txt", 16) != kHead;
    }));
    ASSERT_EQ(kill(plim.pid(), c.sig), 0);
    plim.Continue();
    Outcome run = plim.Wait();
    Files files = Snapshot(dir.path());
    EXPECT_EQ(files.size(), 2u);  // no temporary copy, no core dump
    if (c.ignored) {
      EXPECT_EQ(run.status, 0);
      const auto lines = std::count(big.text.begin(), big.text.end(), '\n');
      EXPECT_EQ(run.out, Done(static_cast<int>(lines)) + Summary(1));
      EXPECT_TRUE(files["a.txt"] == big.compacted);
      EXPECT_TRUE(files["a.BAK"] == big.text);
    } else {
      EXPECT_EQ(run.signal, c.sig);
      EXPECT_EQ(run.out, "Skip: a.txt - interrupted\n" + Summary(0));
      EXPECT_TRUE(files["a.txt"] == big.text);
      EXPECT_TRUE(files["a.BAK"] == "older") << files["a.BAK"].size();
    }
    // QEMU itself reports a program it runs that a signal ended.
    if (run.err.rfind("qemu: uncaught target signal", 0) != 0) {
      EXPECT_EQ(run.err, "");
    }
  }
}

// The state letter of a process: R running, S asleep, T stopped...
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size()
             ? stat[paren + 2]
             : '?';
}

// Where in the kernel a process sleeps, when the kernel tells ("0" or
// nothing when it does not).
std::string WaitChannel(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string channel;
  std::getline(in, channel);
  return channel;
}

// A termination request that comes while plim waits to hand its summary to
// a reader that stalls ends plim by that signal once the reader goes on.
TEST(ProcessTest, AnInterruptWhileTheSummaryWaitsStillEndsPlim) {
  if (IsWindows())
    GTEST_SKIP() << "Windows has no SIGTERM; Wine's console output goes "
                    "through its own server";
  if (ProcessState(getpid()) == '?')
    GTEST_SKIP() << "no /proc to tell a sleeping process by";
  TempDir dir;
  dir.Write("a.txt", " a  b \n");
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // A full pipe: plim's first write, the one that carries its summary
  // (output into a pipe is held until the end), waits.
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  std::string filler;
  const std::string kChunk(4096, 'f');
  for (;;) {
    ssize_t n = write(fds[1], kChunk.data(), kChunk.size());
    if (n <= 0)
      break;
    filler.append(kChunk, 0, static_cast<size_t>(n));
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
  RunOptions options;
  options.outFd = fds[1];
  PlimProcess plim(dir.path(), {"a.txt"}, options);
  close(fds[1]);
  ASSERT_TRUE(WaitFor([&] {
    if (!dir.Exists("a.BAK") || ProcessState(plim.pid()) != 'S')
      return false;
    std::string channel = WaitChannel(plim.pid());
    return channel.empty() || channel == "0" ||
           channel.find("pipe") != std::string::npos;
  })) << ProcessState(plim.pid()) << " " << WaitChannel(plim.pid());
  ASSERT_EQ(kill(plim.pid(), SIGTERM), 0);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR)
      continue;
    ASSERT_GT(n, 0);
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  Outcome run = plim.Wait();
  EXPECT_EQ(run.signal, SIGTERM) << "exit status " << run.status;
  EXPECT_TRUE(out == filler + Done(1) + Summary(1)) << out.substr(filler.size());
  EXPECT_EQ(Snapshot(dir.path()),
            (Files{{"a.txt", "a b\r\n"}, {"a.BAK", " a  b \n"}}));
}

// A directory plim may not read, may list but not enter, or cannot reach
// is a failed search, not one that found nothing: it is reported with the
// reason, the run summed up, and nothing touched.
TEST(ProcessTest, ASearchThatFailsIsReported) {
  RunOptions unprivileged;
  std::string whyNot;
  const bool canLock = Unprivileged(&unprivileged, &whyNot) != 0;
  struct Case {
    const char* what;
    mode_t mode;       // of the directory "locked"
    const char* wildcard;
    const char* reason;  // nullptr: the platform's own words
    const char* error;   // "Search Error" or what failed instead
    const char* name;    // what the message names
  };
  const Case kCases[] = {
      {"unreadable", 0, "locked/*.txt", "Permission denied", "Search Error",
       "locked/*.txt"},
      // Its names can be listed, so they are matches, which plim cannot
      // open.
      {"unsearchable", 0444, "locked/*.txt", "Permission denied",
       "Open Output File Error", "locked/a.txt"},
      {"a loop of links", 0755, "loop/*.txt", nullptr, "Search Error",
       "loop/*.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const bool locked = c.mode != 0755;
    if (locked && !canLock) {
      fprintf(stderr, "%s: not run: %s\n", c.what, whyNot.c_str());
      continue;
    }
    TempDir dir;
    Populate(dir, {{"locked/a.txt", " a \n"}, {"b.txt", " b \n"}});
    fs::create_symlink("loop", dir.path() / "loop");
    ASSERT_EQ(chmod(dir.Path("locked").c_str(), c.mode), 0);
    Outcome run = RunPlim(dir.path(), {c.wildcard},
                          locked ? unprivileged : RunOptions());
    ASSERT_EQ(chmod(dir.Path("locked").c_str(), 0755), 0);
    fs::remove(dir.path() / "loop");  // a snapshot cannot walk it
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Summary(0));
    const std::string kError = "\a\n" + std::string(c.error) + " !\n" +
                               std::string(c.name) + ": ";
    if (c.reason != nullptr) {
      EXPECT_EQ(run.err, kError + c.reason + "\n");
    } else {
      EXPECT_TRUE(run.err.size() > kError.size() + 1 &&
                  run.err.compare(0, kError.size(), kError) == 0 &&
                  run.err.back() == '\n')
          << run.err;
    }
    EXPECT_EQ(Snapshot(dir.path()),
              (Files{{"locked/a.txt", " a \n"}, {"b.txt", " b \n"}}));
  }
}

}  // namespace

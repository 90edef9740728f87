// What plim does about the process it runs in: standard streams that were
// closed when it started, signals that would end it, a reader of its output
// that stalls, a search that fails.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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
  const std::string kText = SeveralChunks();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) +
                 (c.ignored ? ", ignored" : ""));
    TempDir dir;
    dir.Write("a.txt", kText);
    dir.Write("a.BAK", "older");
    RunOptions options;
    if (c.ignored)
      options.ignoredSignals = {c.sig};
    // Once the rewrite has begun.
    HeldPlim plim(dir.path(), "WriteAt a.txt#2", {"a.txt"}, options);
    ASSERT_NE(plim.WaitHeld(), "");
    ASSERT_EQ(kill(plim.pid(), c.sig), 0);
    Outcome run = plim.Finish();
    Files files = Snapshot(dir.path());
    EXPECT_EQ(files.size(), 2u);  // no temporary copy, no core dump
    if (c.ignored) {
      EXPECT_EQ(run.status, 0);
      const auto lines = std::count(kText.begin(), kText.end(), '\n');
      EXPECT_EQ(run.out, Done(static_cast<int>(lines)) + Summary(1));
      EXPECT_TRUE(files["a.BAK"] == kText);
    } else {
      EXPECT_EQ(run.signal, c.sig);
      EXPECT_EQ(run.out, "Skip: a.txt - interrupted\n" + Summary(0));
      EXPECT_TRUE(files["a.txt"] == kText);
      EXPECT_TRUE(files["a.BAK"] == "older") << files["a.BAK"].size();
    }
    // QEMU itself reports a program it runs that a signal ended.
    if (run.err.rfind("qemu: uncaught target signal", 0) != 0) {
      EXPECT_EQ(run.err, "");
    }
  }
}

// plim's standard output: a pipe whose reader has stopped reading, full
// before plim starts (or, with `room`, empty) and not read while plim runs.
// On Windows a pipe of Windows' own, which tests/stalled_pipe.exe makes
// and runs plim into; the interrupt is Ctrl-C, which Wine makes of a
// SIGINT to the process group.  Elsewhere a pipe of this test's, and
// SIGTERM.
class StalledOutput {
 public:
  explicit StalledOutput(bool room) : room_(room) {
    if (IsWindows()) {
      const char* helper = getenv("PLIM_STALLED_PIPE");
      if (helper == nullptr)
        return;
      options_.through = {helper};
      if (room)
        options_.through.push_back("--room");
      options_.ownProcessGroup = true;
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return;
    reader_ = fds[0];
    writer_ = fds[1];
    options_.outFd = writer_;
    if (room)
      return;
    fcntl(writer_, F_SETFL, O_NONBLOCK);
    const std::string kChunk(4096, 'f');
    for (size_t size = kChunk.size(); size > 0; size /= 2) {
      ssize_t n;
      while ((n = write(writer_, kChunk.data(), size)) > 0)
        filler_.append(kChunk, 0, static_cast<size_t>(n));
    }
    fcntl(writer_, F_SETFL, 0);
  }
  ~StalledOutput() {
    for (int fd : {reader_, writer_}) {
      if (fd >= 0)
        close(fd);
    }
  }
  StalledOutput(const StalledOutput&) = delete;
  StalledOutput& operator=(const StalledOutput&) = delete;

  bool ready() const {
    return IsWindows() ? !options_.through.empty()
                       : reader_ >= 0 && (room_ || !filler_.empty());
  }
  const RunOptions& options() const { return options_; }

  // Once plim runs: only plim holds the pipe's writing end.
  void Started() {
    if (writer_ >= 0)
      close(writer_);
    writer_ = -1;
  }

  bool Interrupt(const PlimProcess& plim) {
    return IsWindows() ? kill(-plim.pid(), SIGINT) == 0
                       : kill(plim.pid(), SIGTERM) == 0;
  }

  struct Ended {
    bool byInterrupt = false;
    bool normally = false;  // exit status 0
    std::string how;        // for a message
    std::string written;    // what plim wrote into the pipe
  };

  // Waits for plim to end, and then reads the pipe.
  Ended Finish(PlimProcess* plim) {
    Outcome run = WaitOrKill(plim);
    Ended ended;
    EXPECT_EQ(run.err, "");
    if (IsWindows()) {
      const std::string kExit = "exit ";
      const size_t line = run.out.find('\n');
      ended.how = run.out.substr(0, line);
      if (line != std::string::npos && StartsWith(run.out, kExit)) {
        const std::string code = ended.how.substr(kExit.size());
        ended.byInterrupt = code == "c000013a";  // STATUS_CONTROL_C_EXIT
        ended.normally = code == "00000000";
        ended.written = run.out.substr(line + 1);
      }
      return ended;
    }
    ended.byInterrupt = run.signal == SIGTERM;
    ended.normally = run.status == 0;
    ended.how = "exit status " + std::to_string(run.status) + ", signal " +
                std::to_string(run.signal);
    const std::string content = ReadToEnd(reader_);
    EXPECT_TRUE(StartsWith(content, filler_)) << "the filler is lost";
    if (content.size() >= filler_.size())
      ended.written = content.substr(filler_.size());
    return ended;
  }

 private:
  bool room_;
  RunOptions options_;
  int reader_ = -1;
  int writer_ = -1;
  std::string filler_;
};

// An interrupt that comes while plim waits to hand its summary to a reader
// that has stopped reading ends plim by that signal: the summary, for
// which the reader has no room, is dropped.
TEST(ProcessTest, AnInterruptWhileTheSummaryWaitsStillEndsPlim) {
  TempDir dir;
  dir.Write("a.txt", " a  b \n");
  StalledOutput output(/*room=*/false);
  ASSERT_TRUE(output.ready());
  DirectoryEvents events(dir.path());
  PlimProcess plim(dir.path(), {"a.txt"}, output.options());
  output.Started();
  // The backup's rename is the run's last step before its summary, which
  // then waits for room in the pipe (output into a pipe is held until the
  // end).
  ASSERT_TRUE(events.WaitFor(IN_MOVED_TO, "a.BAK"));
  ASSERT_TRUE(output.Interrupt(plim));
  StalledOutput::Ended ended = output.Finish(&plim);
  EXPECT_TRUE(ended.byInterrupt) << ended.how;
  EXPECT_EQ(ended.written, "");
  EXPECT_EQ(Snapshot(dir.path()),
            (Files{{"a.txt", "a b\r\n"}, {"a.BAK", " a  b \n"}}));
}

// An interrupt while plim rewrites a file, its output a pipe that nobody
// reads: plim ends by the signal all the same, the file whole, put back
// or, when the rewrite was over, committed.  What the reader has room for
// is written, the rest dropped.
TEST(ProcessTest, AnInterruptEndsPlimThoughNobodyReadsItsOutput) {
  const BigText& big = Big();
  const auto lines = std::count(big.text.begin(), big.text.end(), '\n');
  for (bool room : {false, true}) {
    SCOPED_TRACE(room ? "a pipe with room" : "a full pipe");
    TempDir dir;
    dir.Write("a.txt", big.text);
    dir.Write("a.BAK", "older");
    StalledOutput output(room);
    ASSERT_TRUE(output.ready());
    DirectoryEvents events(dir.path());
    PlimProcess plim(dir.path(), {"a.txt"}, output.options());
    output.Started();
    // The first write into the file: the rewrite has begun.
    ASSERT_TRUE(events.WaitFor(IN_MODIFY, "a.txt"));
    ASSERT_TRUE(output.Interrupt(plim));
    StalledOutput::Ended ended = output.Finish(&plim);

    Files files = Snapshot(dir.path());
    EXPECT_EQ(files.size(), 2u);  // no temporary copy
    const bool undone = files["a.txt"] == big.text && files["a.BAK"] == "older";
    const bool done =
        files["a.txt"] == big.compacted && files["a.BAK"] == big.text;
    EXPECT_TRUE(undone || done);
    const std::string kUndone = "Skip: a.txt - interrupted\n" + Summary(0);
    const std::string kDone = Done(static_cast<int>(lines)) + Summary(1);
    if (!room) {
      EXPECT_TRUE(ended.byInterrupt) << ended.how;
      EXPECT_EQ(ended.written, "");
    } else if (undone) {
      EXPECT_TRUE(ended.byInterrupt) << ended.how;
      EXPECT_EQ(ended.written, kUndone);
    } else {
      // Wine turns the signal into Ctrl-C a while later: the run may be
      // over before it counts.
      EXPECT_TRUE(ended.byInterrupt || (IsWindows() && ended.normally))
          << ended.how;
      EXPECT_EQ(ended.written, kDone);
    }
  }
}

// plim's standard output read all along, a little at a time, by a reader
// slower than plim: natively a pipe, or a terminal (a pseudo-terminal),
// that this test reads on a thread of its own; on Windows a pipe of
// Windows' own that tests/stalled_pipe.exe reads so (--slow), printing
// what it read once plim has ended.
class SlowReader {
 public:
  explicit SlowReader(bool terminal) {
    if (IsWindows()) {
      const char* helper = getenv("PLIM_STALLED_PIPE");
      if (helper != nullptr)
        options_.through = {helper, "--slow"};
      options_.ownProcessGroup = true;
      return;
    }
    if (terminal) {
      reader_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (reader_ < 0 || grantpt(reader_) != 0 || unlockpt(reader_) != 0)
        return;
      writer_ = open(ptsname(reader_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0)
        return;
      reader_ = fds[0];
      writer_ = fds[1];
      // A pipe of a page, which what plim says after an interrupt fills:
      // then it waits for the reader.
      fcntl(writer_, F_SETPIPE_SZ, 4096);
    }
    options_.outFd = writer_;
    thread_ = std::thread([this] {
      char piece[64];
      for (;;) {
        const ssize_t n = read(reader_, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          break;  // the pipe's end; a terminal's: EIO
        read_.append(piece, static_cast<size_t>(n));
        usleep(500);  // the reader's pace, not a wait for anything
      }
    });
  }
  ~SlowReader() {
    if (writer_ >= 0)
      close(writer_);
    if (thread_.joinable())
      thread_.join();
    if (reader_ >= 0)
      close(reader_);
  }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  bool ready() const {
    return IsWindows() ? !options_.through.empty() : writer_ >= 0;
  }
  RunOptions options() const { return options_; }

  // Once plim runs: only plim holds the writing end.
  void Started() {
    if (writer_ >= 0)
      close(writer_);
    writer_ = -1;
  }

  // Once plim has ended: what the reader read, its lines ended by LF.
  std::string Read(const Outcome& run) {
    std::string text = read_;
    if (IsWindows()) {
      const size_t line = run.out.find('\n');
      text = line == std::string::npos ? "" : run.out.substr(line + 1);
    } else if (thread_.joinable()) {
      thread_.join();
      text = read_;
    }
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }

 private:
  RunOptions options_;
  int reader_ = -1;
  int writer_ = -1;
  std::thread thread_;
  std::string read_;
};

// An interrupt in the middle of a batch, plim's output read slowly all
// along: every line plim says is there, whole and in order, one for each
// file it took, Done or interrupted, and the summary last; each Done is a
// file done on the disk, each file interrupted as it was, and no file
// after them touched.
TEST(ProcessTest, AnInterruptKeepsEveryLineForAReaderThatReads) {
  constexpr int kFiles = 600;
  constexpr size_t kBatch = 200;
  const std::string kText = " a  b \n";
  for (bool terminal : {false, true}) {
    if (terminal && IsWindows())
      continue;  // Wine's console is not a terminal of this test's
    SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
      names.push_back("f" + std::to_string(1000 + i) + ".txt");
      dir.Write(names.back(), kText);
    }
    SlowReader reader(terminal);
    ASSERT_TRUE(reader.ready());
    RunOptions options = reader.options();
    options.batchFiles = kBatch;
    // Held in the middle of the third batch's rewrites, while the second
    // batch waits to be said done: more is said after the interrupt than
    // the pipe or the terminal holds.
    HeldPlim plim(dir.path(), "Truncate f1500.txt", {"*.txt"}, options);
    reader.Started();
    ASSERT_NE(plim.WaitHeld(), "");
    ASSERT_EQ(kill(IsWindows() ? -plim.pid() : plim.pid(), SIGINT), 0);
    const Outcome run = plim.Finish();
    const std::string said = reader.Read(run);

    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = said.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(said.substr(start, end - start));
    EXPECT_EQ(start, said.size()) << "a line cut short: " << said.substr(start);
    ASSERT_GE(lines.size(), 2u) << said;
    const std::string summary = lines.back();
    EXPECT_EQ(lines[lines.size() - 2], "");
    lines.resize(lines.size() - 2);
    ASSERT_LE(lines.size(), names.size());
    EXPECT_GE(lines.size(), 2 * kBatch) << said;
    int done = 0;
    const Files after = Snapshot(dir.path());
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const std::string backup = names[i].substr(0, 5) + ".BAK";
      const bool hasBackup = after.count(backup) != 0;
      if (i < lines.size() && lines[i] == Done(1).substr(0, Done(1).size() - 1)) {
        ++done;
        EXPECT_EQ(after.at(names[i]), "a b\r\n");
        EXPECT_TRUE(hasBackup && after.at(backup) == kText);
        continue;
      }
      if (i < lines.size()) {
        EXPECT_EQ(lines[i], "Skip: " + names[i] + " - interrupted");
      }
      EXPECT_EQ(after.at(names[i]), kText);
      EXPECT_FALSE(hasBackup);
    }
    EXPECT_EQ(summary, "[i]: Processed " + std::to_string(done) + " file(s) total.");
    EXPECT_EQ(after.size(), names.size() + static_cast<size_t>(done));
    EXPECT_NE(run.err.find("This run was interrupted after it rewrote " +
                           std::to_string(done) + " file(s)"),
              std::string::npos)
        << run.err;
  }
}

// What a terminal shows of `written`: each carriage return takes the line
// back to its start, where what follows writes over it.
std::vector<std::string> Screen(const std::string& written) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : written) {
    if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  // Blanks left at a line's end by an erased progress line show nothing.
  for (std::string& line : lines)
    line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// On a terminal a run shows its progress on standard error, and erases it
// before each message and at the end: the screen holds the messages alone.
// Written into a pipe or a log, there is no progress at all.
TEST(ProcessTest, ProgressShowsOnATerminalOnlyAndLeavesNoTrace) {
  if (IsWindows())
    GTEST_SKIP() << "Wine's console is not a terminal of this test's";
  TempDir dir;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    dir.Write("f" + std::to_string(1000 + i) + ".txt", " a  b \n");
    expected += Done(1);
  }
  expected += Summary(300);
  RunOptions options;
  options.step = "-";  // held nowhere, its progress shown from the start
  options.progressAtOnce = true;
  options.batchFiles = 7;
  {
    SCOPED_TRACE("a terminal");
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int user = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(user, 0);
    RunOptions onTerminal = options;
    onTerminal.outFd = user;
    onTerminal.errFd = user;
    PlimProcess plim(dir.path(), {"*.txt"}, onTerminal);
    close(user);
    std::string written;
    char piece[4096];
    for (ssize_t n; (n = read(terminal, piece, sizeof piece)) != 0;) {
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        break;  // EIO: plim and its terminal are gone
      written.append(piece, static_cast<size_t>(n));
    }
    close(terminal);
    EXPECT_EQ(plim.Wait().status, 0);
    EXPECT_NE(written.find("\rplim: "), std::string::npos) << written;
    std::vector<std::string> screen = Screen(written);
    std::string shown;
    for (size_t i = 0; i + 1 < screen.size(); ++i)
      shown += screen[i] + "\n";
    shown += screen.back();
    EXPECT_EQ(shown, expected);
  }
  {
    SCOPED_TRACE("a pipe and a log");
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".BAK")
        fs::remove(entry.path());
    }
    const Outcome run = RunPlim(dir.path(), {"*.txt"}, options);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
  }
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
    std::string notice;
#ifdef PLIM_PORTABLE_POSIX
    // Only Linux opens a directory for its lock without searching it.
    if (c.mode == 0444 && !IsWindows())
      notice = "Runs of plim in locked/ cannot take turns (the directory "
               "cannot be locked): Permission denied\n";
#endif
    if (c.reason != nullptr) {
      EXPECT_EQ(run.err, notice + kError + c.reason + "\n");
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

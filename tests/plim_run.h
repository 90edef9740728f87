// Runs the built plim in a scratch directory, as a user would, and reads
// back what it printed and left on disk.
#ifndef PLIM_TESTS_PLIM_RUN_H_
#define PLIM_TESTS_PLIM_RUN_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"

// PLIM_TARGET=windows: the binary is a Windows build, run by PLIM_RUNNER.
bool IsWindows();

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, -1 when it did not exit
  int signal = 0;   // the signal that ended it, if one did
};

struct RunOptions {
  // Caps the size of every file plim writes, failing such writes as a
  // full disk does.
  rlim_t fileSizeLimit = 0;
  // Caps plim's address space.
  rlim_t memoryLimit = 0;
  // Runs plim as this user and group when the tests run as root, from a
  // copy of the binary that the user can reach.
  uid_t uid = 0;
  gid_t gid = 0;
  // Both streams into one file, read back as `out`.
  bool combined = false;
  // Standard output into this descriptor (a pipe, say) instead of a file;
  // `out` then stays empty.  The same for standard error.
  int outFd = -1;
  int errFd = -1;
  // Starts plim with its standard output or error closed (`>&-`, `2>&-`).
  bool closeOut = false;
  bool closeErr = false;
  // Signals plim starts with ignored, as nohup does.
  std::vector<int> ignoredSignals;
  // Runs plim held at this file operation of its run (tests/plim_stepper.cc
  // says how to name one); HeldPlim is the way to run it.
  std::string step;
  // Held so, takes the files this many at a time (0: as plim does).
  size_t batchFiles = 0;
  // Held so, shows a terminal its progress from the start of the run.
  // The step "-" holds the run nowhere.
  bool progressAtOnce = false;
  // Standard input from this descriptor.
  int inFd = -1;
  // Runs plim through this command (under PLIM_RUNNER), which takes plim's
  // command line as its arguments.
  std::vector<std::string> through;
  // Starts plim (or the command it runs through) in a process group of its
  // own, whose id is pid(): a signal to the group reaches all of it.
  bool ownProcessGroup = false;
};

// plim running in the background.
class PlimProcess {
 public:
  PlimProcess(const std::filesystem::path& cwd,
              const std::vector<std::string>& args,
              const RunOptions& options = RunOptions());
  ~PlimProcess();
  PlimProcess(const PlimProcess&) = delete;
  PlimProcess& operator=(const PlimProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Stops plim and returns once it has stopped; false when it ended
  // instead.
  bool Stop();
  void Continue();
  // Waits for plim to end and gives what it printed.
  Outcome Wait();

 private:
  TempDir capture_;
  pid_t pid_ = -1;
  int status_ = 0;  // how it ended, once `ended_`
  bool ended_ = false;
  bool combined_;
};

// plim held at a file operation of its run until the test lets it go on.
class HeldPlim {
 public:
  HeldPlim(const std::filesystem::path& cwd, const std::string& step,
           const std::vector<std::string>& args,
           RunOptions options = RunOptions());
  ~HeldPlim();
  HeldPlim(const HeldPlim&) = delete;
  HeldPlim& operator=(const HeldPlim&) = delete;

  // Waits until plim is held there, and says where ("N OPERATION NAME");
  // "" when it ended first.
  std::string WaitHeld();
  pid_t pid() const { return plim_->pid(); }
  // Lets plim go on and waits for it to end.
  Outcome Finish();

 private:
  int in_ = -1;   // plim's standard input
  int err_ = -1;  // its standard error
  std::string err_text_;
  std::unique_ptr<PlimProcess> plim_;
};

Outcome RunPlim(const std::filesystem::path& cwd,
                const std::vector<std::string>& args,
                const RunOptions& options = RunOptions());

std::string ReadFile(const std::filesystem::path& path);

// Everything left to read from `fd`, up to its end (or a failed read).
std::string ReadToEnd(int fd);

using Files = std::map<std::string, std::string>;

// Every regular file below `dir`, by its relative path; links count as
// what they lead to.
Files Snapshot(const std::filesystem::path& dir);

void Populate(const TempDir& dir, const Files& files);

// The output's lines in sorted order, for runs over several files.
std::multiset<std::string> Lines(const std::string& text);

bool StartsWith(const std::string& text, const std::string& prefix);
// For the summary, which closes every run's output.
bool EndsWith(const std::string& text, const std::string& suffix);

std::string Done(int lines);
std::string Summary(int files);

#endif  // PLIM_TESTS_PLIM_RUN_H_

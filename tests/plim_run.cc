#include "plim_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A line Wine itself writes to a process's standard error as the process
// is torn down by a signal ("wine client error:6bc: sendmsg: ..."), not
// plim's.
std::string WithoutWineNoise(const std::string& text) {
  const std::string kNoise = "wine client error:";
  std::string kept;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, kNoise.size(), kNoise) != 0)
      kept.append(text, start, end - start);
    start = end;
  }
  return kept;
}

// A Windows console stream is in text mode: every line ends with CR LF.
// Checks that, and gives the text with plain LFs to compare.
std::string FromConsole(const std::string& raw) {
  if (!IsWindows())
    return raw;
  const std::string text = WithoutWineNoise(raw);
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r')
          << "a console line ends without CR: " << text;
      if (!plain.empty() && plain.back() == '\r')
        plain.pop_back();
    }
    plain += text[i];
  }
  return plain;
}

// The command that runs plim: PLIM_RUNNER's words (an emulator, say), the
// command plim runs through, if any, then the binary, PLIM or the one this
// suite was built with; or, held at a step, PLIM_STEPPER or the stepper
// this suite was built with, and the step.
std::vector<std::string> PlimCommand(const RunOptions& options) {
  std::vector<std::string> command;
  if (const char* runner = getenv("PLIM_RUNNER")) {
    std::istringstream words(runner);
    for (std::string word; words >> word;)
      command.push_back(word);
  }
  command.insert(command.end(), options.through.begin(),
                 options.through.end());
  const bool held = !options.step.empty();
  const char* binary = getenv(held ? "PLIM_STEPPER" : "PLIM");
  if (binary == nullptr)
    binary = held ? PLIM_STEPPER_BINARY : PLIM_BINARY;
  command.push_back(binary);
  return command;
}

// In the child, before exec: only async-signal-safe calls.
void SetLimit(int resource, rlim_t value) {
  rlimit limit = {value, value};
  setrlimit(resource, &limit);
}

}  // namespace

bool IsWindows() {
  const char* target = getenv("PLIM_TARGET");
  return target != nullptr && std::string(target) == "windows";
}

PlimProcess::PlimProcess(const fs::path& cwd,
                         const std::vector<std::string>& args,
                         const RunOptions& options)
    : combined_(options.combined) {
  std::string outPath = capture_.Path("out"), errPath = capture_.Path("err");
  std::vector<std::string> command = PlimCommand(options);
  if (options.uid != 0 && geteuid() == 0) {
    // The other user writes its output into this directory, and runs a
    // copy of plim from it: the build directory may be out of its reach.
    chmod(capture_.path().c_str(), 0777);
    fs::path copy = capture_.path() / fs::path(command.back()).filename();
    fs::copy_file(command.back(), copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    command.back() = copy.string();
  }
  if (!options.step.empty()) {
    if (options.batchFiles != 0)
      command.push_back("--batch=" + std::to_string(options.batchFiles));
    if (options.progressAtOnce)
      command.push_back("--progress-at-once");
    command.push_back(options.step);
  }
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : command)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ != 0) {
    // Here as well as in the child: whichever comes first, the group is
    // there before either goes on.
    if (pid_ > 0 && options.ownProcessGroup)
      setpgid(pid_, pid_);
    return;
  }
  if (options.ownProcessGroup && setpgid(0, 0) != 0)
    _exit(126);
  if (options.uid != 0 && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 ||
       setuid(options.uid) != 0))
    _exit(125);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = options.combined
                ? dup(out)
                : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int toOut = options.outFd >= 0 ? options.outFd : out;
  int toErr = options.errFd >= 0 ? options.errFd : err;
  if (out < 0 || err < 0 || dup2(toOut, 1) < 0 || dup2(toErr, 2) < 0 ||
      (options.inFd >= 0 && dup2(options.inFd, 0) < 0))
    _exit(126);
  if (chdir(cwd.c_str()) != 0) {
    // Said where the test reads it, so it shows the cause, not a wrong
    // result.
    static const char kCannotEnter[] = "test: cannot enter the fixture\n";
    ssize_t ignored = write(2, kCannotEnter, sizeof kCannotEnter - 1);
    (void)ignored;
    _exit(126);
  }
  if ((options.closeOut && close(1) != 0) ||
      (options.closeErr && close(2) != 0))
    _exit(126);
  for (int sig : options.ignoredSignals)
    signal(sig, SIG_IGN);
  if (options.fileSizeLimit != 0) {
    if (IsWindows())  // our POSIX start-up code does this itself
      signal(SIGXFSZ, SIG_IGN);
    SetLimit(RLIMIT_FSIZE, options.fileSizeLimit);
  }
  if (options.memoryLimit != 0)
    SetLimit(RLIMIT_AS, options.memoryLimit);
  execvp(argv[0], argv.data());
  static const char kCannotRun[] = "test: cannot run plim\n";
  ssize_t ignored = write(2, kCannotRun, sizeof kCannotRun - 1);
  (void)ignored;
  _exit(127);
}

PlimProcess::~PlimProcess() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool PlimProcess::Stop() {
  if (ended_ || kill(pid_, SIGSTOP) != 0)
    return false;
  int status = 0;
  if (waitpid(pid_, &status, WUNTRACED) != pid_)
    return false;
  if (WIFSTOPPED(status))
    return true;
  status_ = status;
  ended_ = true;
  return false;
}

void PlimProcess::Continue() { kill(pid_, SIGCONT); }

Outcome PlimProcess::Wait() {
  Outcome run;
  if (!ended_ && pid_ > 0)
    ended_ = waitpid(pid_, &status_, 0) == pid_;
  if (ended_) {
    if (WIFEXITED(status_))
      run.status = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_))
      run.signal = WTERMSIG(status_);
  }
  pid_ = -1;
  run.out = FromConsole(ReadFile(capture_.path() / "out"));
  if (!combined_)
    run.err = FromConsole(ReadFile(capture_.path() / "err"));
  return run;
}

HeldPlim::HeldPlim(const fs::path& cwd, const std::string& step,
                   const std::vector<std::string>& args, RunOptions options) {
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("no pipes");
  options.step = step;
  options.inFd = in[0];
  options.errFd = err[1];
  plim_ = std::make_unique<PlimProcess>(cwd, args, options);
  close(in[0]);
  close(err[1]);
  in_ = in[1];
  err_ = err[0];
}

HeldPlim::~HeldPlim() {
  if (in_ >= 0)
    close(in_);
  if (err_ >= 0)
    close(err_);
}

std::string HeldPlim::WaitHeld() {
  static const std::string kHeld = "held: ";
  for (;;) {
    const size_t at = err_text_.find(kHeld);
    const size_t end = err_text_.find('\n', at);
    if (at != std::string::npos && end != std::string::npos) {
      std::string where = err_text_.substr(at + kHeld.size(),
                                           end - at - kHeld.size());
      if (!where.empty() && where.back() == '\r')
        where.pop_back();
      err_text_.erase(at, end + 1 - at);
      return where;
    }
    char buffer[512];
    const ssize_t n = read(err_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return "";
    err_text_.append(buffer, static_cast<size_t>(n));
  }
}

Outcome HeldPlim::Finish() {
  // A plim that ended already reads no more: the write fails, and the
  // SIGPIPE it raises is taken back rather than ending the tests.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  if (write(in_, "\n", 1) != 1 && errno == EPIPE) {
    const timespec now = {0, 0};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(in_);
  in_ = -1;
  err_text_ += ReadToEnd(err_);
  Outcome outcome = plim_->Wait();
  outcome.err = FromConsole(err_text_);
  return outcome;
}

std::string ReadToEnd(int fd) {
  std::string content;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Outcome RunPlim(const fs::path& cwd, const std::vector<std::string>& args,
                const RunOptions& options) {
  Outcome run = PlimProcess(cwd, args, options).Wait();
  // plim prints on every path, so a run that printed nothing and failed
  // never got to plim: Wine, now and then, under load, fails to start a
  // program.  One more try tells that from a fault of plim's.
  if (IsWindows() && run.out.empty() && run.err.empty() && run.status != 0 &&
      run.signal == 0) {
    fprintf(stderr, "wine did not start plim (status %d); once more\n",
            run.status);
    run = PlimProcess(cwd, args, options).Wait();
  }
  return run;
}

std::string ReadFile(const fs::path& path) {
  // In one piece: the interrupt tests read files of many megabytes.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string content(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<size_t>(in.gcount()));
  return content;
}

Files Snapshot(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).generic_string()] =
          ReadFile(entry.path());
  }
  return files;
}

void Populate(const TempDir& dir, const Files& files) {
  for (const auto& [name, content] : files) {
    fs::create_directories((dir.path() / name).parent_path());
    dir.Write(name, content);
  }
}

std::multiset<std::string> Lines(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.insert(line);
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Done(int lines) {
  return "Done: " + std::to_string(lines) + " line(s) total\n";
}

std::string Summary(int files) {
  return "\n[i]: Processed " + std::to_string(files) + " file(s) total.\n";
}

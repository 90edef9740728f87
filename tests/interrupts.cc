#include "interrupts.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <chrono>
#include <random>
#include <thread>

namespace fs = std::filesystem;

const BigText& Big() {
  static const BigText big = [] {
    BigText b;
    std::mt19937 random(7);
    const std::string kWords[] = {"alpha", "be", "gamma", "d"};
    while (b.text.size() < 32 * 1024 * 1024) {
      b.text += "  ";
      int words = static_cast<int>(random() % 12);
      for (int i = 0; i < words; ++i) {
        b.text += kWords[random() % 4];
        b.text += i + 1 < words ? "   " : " \t";
      }
      b.text += "\n";
    }
    // The compacted text follows from the line rules: each line's words
    // with single blanks.
    size_t at = 0;
    while (at < b.text.size()) {
      size_t end = b.text.find('\n', at);
      std::string line;
      for (size_t i = at; i < end;) {
        while (i < end && (b.text[i] == ' ' || b.text[i] == '\t'))
          ++i;
        size_t word = i;
        while (i < end && b.text[i] != ' ' && b.text[i] != '\t')
          ++i;
        if (i > word)
          line += (line.empty() ? "" : " ") + b.text.substr(word, i - word);
      }
      b.compacted += line + "\r\n";
      at = end + 1;
    }
    return b;
  }();
  return big;
}

bool HasTemporaryCopy(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".plim-") != std::string::npos)
      return true;
  }
  return false;
}

std::string SeveralChunks() {
  std::string text;
  while (text.size() < 400000)
    text += "  alpha   beta \t\n";
  return text;
}

std::string Head(const fs::path& file, size_t size) {
  std::string head(size, '\0');
  FILE* stream = fopen(file.c_str(), "rb");
  size_t n = stream != nullptr ? fread(head.data(), 1, size, stream) : 0;
  if (stream != nullptr)
    fclose(stream);
  head.resize(n);
  return head;
}


DirectoryEvents::DirectoryEvents(const fs::path& dir)
    : fd_(inotify_init1(IN_CLOEXEC)) {
  if (fd_ >= 0 &&
      inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_MODIFY) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

DirectoryEvents::~DirectoryEvents() {
  if (fd_ >= 0)
    close(fd_);
}

bool DirectoryEvents::WaitFor(uint32_t mask, const std::string& suffix) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  alignas(inotify_event) char buffer[64 * 1024];
  while (fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready = {fd_, POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&ready, 1, static_cast<int>(left.count())) <= 0)
      return false;
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0)
      return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof *event + event->len);
      const std::string name = event->len > 0 ? event->name : "";
      if ((event->mask & mask) != 0 && EndsWith(name, suffix))
        return true;
    }
  }
  return false;
}

Outcome WaitOrKill(PlimProcess* plim) {
  std::mutex mutex;
  std::condition_variable endedOrLate;
  bool ended = false;
  const pid_t pid = plim->pid();
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!endedOrLate.wait_for(lock, std::chrono::minutes(1),
                              [&] { return ended; }))
      kill(pid, SIGKILL);
  });
  // Not reaped yet: until it is, the watchdog's kill cannot reach another
  // process that took its id.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
  }
  endedOrLate.notify_one();
  watchdog.join();
  return plim->Wait();
}

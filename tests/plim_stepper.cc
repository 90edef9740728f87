// plim held at one file operation of its run, for the end-to-end tests that
// do something to a run at a known moment, however fast the machine:
//
//   plim_stepper [--batch=N] [--progress-at-once] OPERATION[#K] PLIM-ARGUMENT...
//
// OPERATION is an operation of the run's file system as the scripted one
// describes it: its name ("LockDirectory"), or its name and file
// ("WriteAt a.txt").  Before the K-th such operation (the first when no K
// is given) it writes "held: N DESCRIPTION" on standard error and waits
// for a line on standard input; then the run goes on, and ends as plim's
// does.  --batch=N takes the files N at a time, however long each takes,
// so that a test can hold a run in a batch that follows another.
// --progress-at-once shows a terminal the run's progress from its start,
// rather than a second on.  OPERATION "-" holds the run nowhere.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/plim.h"
#include "platform.h"
#include "scripted_file_system.h"

int main(int argc, char** argv) {
  InitPlatform();
  BatchLimits limits;
  int first = 1;  // the operation's argument
  static const std::string kBatch = "--batch=";
  RunContext context;
  if (argc > first &&
      std::string(argv[first]).compare(0, kBatch.size(), kBatch) == 0) {
    limits.files = strtoul(argv[first] + kBatch.size(), nullptr, 10);
    limits.seconds = 0;
    ++first;
  }
  if (argc > first && std::string(argv[first]) == "--progress-at-once") {
    context.progressAfter = std::chrono::milliseconds(0);
    ++first;
  }
  if (argc <= first) {
    fputs("usage: plim_stepper [--batch=N] [--progress-at-once] "
          "OPERATION[#K] PLIM-ARGUMENT...\n",
          stderr);
    return 2;
  }
  std::string wanted = argv[first];
  int k = 1;
  const size_t hash = wanted.rfind('#');
  if (hash != std::string::npos) {
    k = atoi(wanted.c_str() + hash + 1);
    wanted.erase(hash);
  }
  const bool named = wanted.find(' ') != std::string::npos;
  ScriptedFileSystem fs;
  int seen = 0;
  fs.beforeEach = [&](int n, const std::string& step) {
    const std::string operation = step.substr(0, step.find(' '));
    if ((named ? step : operation) != wanted || ++seen != k)
      return;
    FlushSaid();
    fprintf(stderr, "held: %d %s\n", n, step.c_str());
    fflush(stderr);
    for (int c = getchar(); c != EOF && c != '\n'; c = getchar()) {
    }
  };
  std::vector<const char*> args = {argv[0]};
  args.insert(args.end(), argv + first + 1, argv + argc);
  context.disk = fs.disk();
  context.process = &fs;
  context.limits = limits;
  const int status =
      RunPlim(static_cast<int>(args.size()), args.data(), context);
  FlushSaid();
  if (Interrupted())
    ExitInterrupted();
  return status;
}

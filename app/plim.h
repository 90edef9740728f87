#ifndef PLIM_APP_PLIM_H_
#define PLIM_APP_PLIM_H_

#include <chrono>
#include <vector>

#include "compact/batch.h"
#include "platform.h"

// What the command line asks for.  `wildcard` and `ignored` are indexes into
// the argument vector, meaningful only when neither `help` nor `version` is
// set; `ignored` lists, in order, the arguments taken neither as a switch
// nor as the wildcard.
struct CommandLine {
  bool help = false;
  bool tooMany = false;  // the help screen, for more than three arguments
  bool version = false;
  bool keepTabs = false;
  bool removeEmpty = false;
  int wildcard = 0;
  std::vector<int> ignored;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

void PrintUsage();

// The whole program: help screen or one batch run.  Returns 0; a run
// ended by a signal ends by that signal.
int PlimMain(int argc, const char* const* argv);

// What a run works through: the file system and the process's state (the
// tests' own, to fail, hold or interrupt any step), and how many files it
// takes on together.
struct RunContext {
  Disk disk;
  ProcessState* process = &SystemProcess();
  BatchLimits limits;
  // How long a run goes before a terminal is shown its progress.
  std::chrono::milliseconds progressAfter{1000};
};

// The same through `context`, returning also when an interrupt ended the
// run (context.process->Interrupted() then says so).  `ownCommandLine`:
// argv is the process's own, which Windows may have handed over
// converted, and the wildcard is read again as typed.
int RunPlim(int argc, const char* const* argv, const RunContext& context,
            bool ownCommandLine = false);

#endif  // PLIM_APP_PLIM_H_

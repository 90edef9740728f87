#ifndef PLIM_APP_PLIM_H_
#define PLIM_APP_PLIM_H_

// What the command line asks for.  `wildcard` is an index into the
// argument vector, meaningful only when neither `help` nor `version` is set.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool keepTabs = false;
  bool removeEmpty = false;
  int wildcard = 0;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

void PrintUsage();

// The whole program: help screen or one batch run.  Always returns 0.
int PlimMain(int argc, const char* const* argv);

#endif  // PLIM_APP_PLIM_H_

#include "app/plim.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>

#include "compact/compact.h"
#include "compact/progress.h"
#include "search/file_finder.h"
#include "platform.h"

namespace {

bool IsHelpWord(const char* arg) {
  return strcmp(arg, "?") == 0 || strcmp(arg, "/?") == 0 ||
         strcmp(arg, "-?") == 0 || _stricmp(arg, "/h") == 0 ||
         _stricmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0;
}

// The switch words, in the order their effects apply; matched ignoring case.
struct SwitchWord {
  const char* word;
  bool CommandLine::*flag;
};
const SwitchWord kSwitchWords[] = {
    {"+t", &CommandLine::keepTabs},
    {"-e", &CommandLine::removeEmpty},
};

bool IsSwitchWord(const char* arg) {
  for (const SwitchWord& s : kSwitchWords) {
    if (_stricmp(arg, s.word) == 0)
      return true;
  }
  return false;
}

// A switch counts in argument 1 when a wildcard can follow it, and in
// argument 2 only when there are three arguments.
bool HasSwitch(int argc, const char* const* argv, const char* name) {
  return (argc >= 3 && _stricmp(argv[1], name) == 0) ||
         (argc == 4 && _stricmp(argv[2], name) == 0);
}

// A namespace that starts a path (Windows' \\?\) holds no wildcard.
bool HasWildcards(const char* text) {
  return strpbrk(text + NamespacePrefixLength(text), "*?") != nullptr;
}

// For a wildcard that fits the finder's pattern.
bool HasWildcardsBeforeItsLastPart(const char* wildcard) {
  char drive[MAX_PATH];
  char dir[MAX_PATH];
  _splitpath(wildcard + NamespacePrefixLength(wildcard), drive, dir, nullptr,
             nullptr);
  return HasWildcards(dir);
}

// Prints `text` to standard error as Printable shows it, a piece at a time:
// takes no memory.
void PutShown(const char* text) {
  char piece[128];
  while (*text != '\0') {
    size_t length = 0;
    while (length < sizeof piece - 1 && text[length] != '\0')
      ++length;
    memcpy(piece, text, length);
    piece[length] = '\0';
    MakePrintable(piece);
    SayErr("%s", piece);
    text += length;
  }
}

// True when argument `i` is a switch word that no earlier argument repeats.
bool FirstOfItsSwitch(const char* const* argv, int i) {
  bool first = IsSwitchWord(argv[i]);
  for (int j = 1; first && j < i; ++j)
    first = _stricmp(argv[j], argv[i]) != 0;
  return first;
}

// Where the switch words stand such that the wildcard the user meant, the
// first argument that is not one (`meant`), is not the one taken or some
// switch is not in force.  Switch words alone need no such hint: the last
// of them is the wildcard, which may name a file.
struct MisplacedSwitches {
  bool afterWildcard = false;  // a switch word after `meant`
  bool twice = false;          // a switch repeated before it
  int meant = 0;
};

MisplacedSwitches FindMisplacedSwitches(int argc, const char* const* argv) {
  MisplacedSwitches found;
  bool twice = false;
  for (int i = 1; i < argc; ++i) {
    if (!IsSwitchWord(argv[i])) {
      if (found.meant == 0)
        found.meant = i;
    } else if (found.meant != 0) {
      found.afterWildcard = true;
    } else if (!FirstOfItsSwitch(argv, i)) {
      twice = true;
    }
  }
  found.twice = twice && found.meant != 0;
  return found;
}

// Prints the command line that does what the arguments meant: each switch
// word once, as first typed, then `wildcard` in double quotes.
void PutRightOrder(int argc, const char* const* argv, const char* wildcard) {
  SayErr("plim");
  for (int i = 1; i < argc; ++i) {
    if (FirstOfItsSwitch(argv, i)) {
      SayErr(" ");
      PutShown(argv[i]);
    }
  }
  SayErr(" \"");
  PutShown(wildcard);
  SayErr("\"");
}

// True when what plim took as the wildcard and every argument it ignored
// name what is there, and none holds a wildcard: the names a shell makes
// of an unquoted wildcard, rather than a user's two wildcards or a stray
// word.  Takes no memory.
bool LooksExpanded(FileSystem* fs, const char* const* argv,
                   const CommandLine& command) {
  auto there = [fs](const char* name) {
    FileInfo info;
    return !HasWildcards(name) && fs->GetPathInfo(name, &info) == 0;
  };
  if (!there(argv[command.wildcard]))
    return false;
  for (int i : command.ignored) {
    if (!there(argv[i]))
      return false;
  }
  return true;
}

struct PathParts {
  char drive[MAX_PATH];
  char dir[MAX_PATH];
  char name[MAX_PATH];
  char ext[MAX_PATH];
};

// False for a path too long for the parts' room, or one with no name
// before its extension (".profile").
bool SplitName(const char* path, PathParts* parts) {
  if (strlen(path) >= MAX_PATH)
    return false;
  _splitpath(path, parts->drive, parts->dir, parts->name, parts->ext);
  return parts->name[0] != '\0';
}

// The wildcard a shell most likely made those names of: their directory,
// "*" and the extension they share; where they share no directory and
// extension, an example.  `guess` has room for MAX_PATH bytes.  Takes no
// memory.
void GuessExpanded(const char* const* argv, const CommandLine& command,
                   char* guess) {
  snprintf(guess, MAX_PATH, "*.txt");
  PathParts first;
  PathParts other;
  if (!SplitName(argv[command.wildcard], &first) || first.ext[0] == '\0')
    return;
  for (int i : command.ignored) {
    if (!SplitName(argv[i], &other) || strcmp(first.drive, other.drive) != 0 ||
        strcmp(first.dir, other.dir) != 0)
      return;
    const bool sameExt = kNamesIgnoreCase
                             ? _stricmp(first.ext, other.ext) == 0
                             : strcmp(first.ext, other.ext) == 0;
    if (!sameExt)
      return;
  }
  // The name's drive and directory as typed, then "*" in place of its
  // name, which is not empty: all fits where the name did.
  const size_t head = strlen(first.drive) + strlen(first.dir);
  memcpy(guess, argv[command.wildcard], head);
  guess[head] = '*';
  memcpy(guess + head + 1, first.ext, strlen(first.ext) + 1);
}

// The arguments the run left unused: the names an unquoted wildcard's
// expansion put there, one a line, or, where the switches stand where
// they do not count, one line that says so and shows the order meant.
// Printed after the run: where it rewrote files (`rewritten`), another run
// over them would replace their backups, now their only originals, so the
// order meant comes only after saying that.  Names that look like a
// shell's expansion get a hint to quote the wildcard, last.  Takes no
// memory.  True when it printed a hint about the arguments' order.
bool ReportIgnored(FileSystem* fs, int argc, const char* const* argv,
                   const CommandLine& command, int64_t rewritten) {
  if (command.ignored.empty())
    return false;
  FlushSaid();
  const MisplacedSwitches misplaced = FindMisplacedSwitches(argc, argv);
  const bool shape = misplaced.afterWildcard || misplaced.twice;
  if (!shape) {
    for (int i : command.ignored) {
      SayErr("Ignored argument: ");
      PutShown(argv[i]);
      SayErr("\n");
    }
  } else {
    SayErr("%s", command.ignored.size() == 1 ? "Ignored argument: "
                                             : "Ignored arguments: ");
    for (size_t i = 0; i < command.ignored.size(); ++i) {
      if (i > 0)
        SayErr(", ");
      PutShown(argv[command.ignored[i]]);
    }
    SayErr("%s", misplaced.afterWildcard
                     ? " (switches go before the wildcard"
                     : " (each switch once, before the wildcard");
    if (rewritten == 0) {
      SayErr(": ");
      PutRightOrder(argc, argv, argv[misplaced.meant]);
    }
    SayErr(")\n");
  }
  if (rewritten > 0) {
    SayErr("This run has rewritten %" PRId64
           " file(s): their originals are now only in the backups.\n",
           rewritten);
    if (shape) {
      SayErr(
          "Put them back (\"Undoing a run\" in the README or the manual), "
          "then: ");
      PutRightOrder(argc, argv, argv[misplaced.meant]);
      SayErr("\n");
    } else {
      SayErr(
          "Put them back (\"Undoing a run\" in the README or the manual) "
          "before another run.\n");
    }
  }
  if (!shape && LooksExpanded(fs, argv, command)) {
    char guess[MAX_PATH];
    GuessExpanded(argv, command, guess);
    SayErr(
        "The shell seems to have expanded an unquoted wildcard: plim takes "
        "one wildcard. Quote it, as in: ");
    PutRightOrder(argc, argv, guess);
    SayErr("\n");
  }
  return shape;
}

// True when the wildcard names a directory, with or without separators
// after its name: a search for "notes/" finds nothing, though the user
// means the directory "notes".  `trailing` tells the two apart.
bool NamesADirectory(FileSearch* search, const char* wildcard,
                     bool* trailing) {
  *trailing = false;
  if (HasWildcards(wildcard))
    return false;
  char path[MAX_PATH];
  if (snprintf(path, sizeof path, "%s", wildcard) >= static_cast<int>(sizeof path))
    return false;
  char drive[MAX_PATH];
  char dir[MAX_PATH];
  char name[MAX_PATH];
  char ext[MAX_PATH];
  for (;;) {
    _splitpath(path, drive, dir, name, ext);
    if (name[0] != '\0' || ext[0] != '\0')
      break;
    // A root ("/", "C:\\") is left alone: its files are too many to
    // suggest working on.
    const size_t length = strlen(path);
    if (dir[0] == '\0' || length <= strlen(drive) + 1)
      return false;
    path[length - 1] = '\0';
    *trailing = true;
  }
  FileFinder finder(search);
  return finder.SetPattern(path) && finder.Next() &&
         (finder.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// True when the wildcard's directory part names nothing that is there:
// that directory, without the separators at its end, is then in
// `directory` (MAX_PATH bytes), as shown.  Takes no memory.
bool NamesNoDirectory(FileSystem* fs, const char* wildcard, char* directory) {
  if (strlen(wildcard) >= MAX_PATH)
    return false;
  char drive[MAX_PATH];
  char dir[MAX_PATH];
  _splitpath(wildcard, drive, dir, nullptr, nullptr);
  if (dir[0] == '\0')
    return false;
  const size_t head = strlen(drive) + strlen(dir);
  memcpy(directory, wildcard, head);
  directory[head] = '\0';
  // Its separators go, each of which leaves no name at its end; a root
  // ("/", "C:\\") keeps its own.
  const size_t least = strlen(drive) + 1;
  char name[MAX_PATH];
  char ext[MAX_PATH];
  for (size_t length = strlen(directory); length > least; --length) {
    _splitpath(directory, drive, dir, name, ext);
    if (name[0] != '\0' || ext[0] != '\0')
      break;
    directory[length - 1] = '\0';
  }
  FileInfo info;
  if (fs->GetPathInfo(directory, &info) != ENOENT)
    return false;
  MakePrintable(directory);
  return true;
}

// Where names tell letter cases apart: how many regular files in the
// wildcard's directory it would match but for the case of their letters,
// and the first of them, directory and all, in `first` (`size` bytes).  A
// second search, for the wildcard with each letter of its last part made
// a '?', finds by the platform's own rules the names that may be such;
// Windows' matching, which ignores case, then tells which are.
int64_t CountMatchesButForCase(FileSearch* search, const char* wildcard,
                               char* first, size_t size) {
  if (kNamesIgnoreCase)
    return 0;
  char drive[MAX_PATH];
  char dir[MAX_PATH];
  _splitpath(wildcard, drive, dir, nullptr, nullptr);
  const size_t lastPart = strlen(drive) + strlen(dir);
  char anyCase[MAX_PATH];
  if (snprintf(anyCase, sizeof anyCase, "%s", wildcard) >=
      static_cast<int>(sizeof anyCase))
    return 0;
  bool letters = false;
  for (char* c = anyCase + lastPart; *c != '\0'; ++c) {
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) {
      *c = '?';
      letters = true;
    }
  }
  FileFinder finder(search);
  if (!letters || !finder.SetPattern(anyCase))
    return 0;
  int64_t count = 0;
  while (finder.Next()) {
    const char* name = finder.findData.cFileName;
    if ((finder.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !WindowsWildcardMatch(wildcard + lastPart, name))
      continue;
    if (count++ == 0) {
      // Shown cut short where the two do not fit together.
      if (snprintf(first, size, "%.*s%s", static_cast<int>(lastPart),
                   wildcard, name) < 0)
        first[0] = '\0';
      MakePrintable(first);
    }
  }
  return count;
}

// "No file matches", with a note where a name differs from the wildcard
// only in letter case.
void ReportNoMatchOrCase(FileSearch* search, const char* typed,
                         const char* shown) {
  char first[MAX_PATH];
  const int64_t count =
      CountMatchesButForCase(search, typed, first, sizeof first);
  if (count == 1) {
    SayErr(
        "No file matches %s (letter case matters: %s differs only in "
        "case)\n",
        shown, first);
  } else if (count > 1) {
    SayErr("No file matches %s (letter case matters: %s and %" PRId64
           " more differ only in case)\n",
           shown, first, count - 1);
  } else {
    SayErr("No file matches %s\n", shown);
  }
}

// Says why a wildcard of a finished search matched no file, where that
// is something other than a typo.  After a hint about the arguments'
// order (`shapeReported`) it gives none about them.  Nothing here may
// throw: it runs outside the batch run's guard against a failed
// allocation.
void ReportNoMatch(const Disk& disk, const char* typed, int argc,
                   const char* const* argv, bool shapeReported) {
  char wildcard[MAX_PATH];
  snprintf(wildcard, sizeof wildcard, "%s", typed);
  MakePrintable(wildcard);
  FlushSaid();
  bool trailing = false;
  char directory[MAX_PATH];
  if (wildcard[0] == '\0') {
    SayErr("No file matches: the wildcard is empty\n");
  } else if (HasWildcardsBeforeItsLastPart(typed)) {
    // As typed: a control byte shown as '?' is no wildcard.
    SayErr(
        "No file matches %s (wildcards work only in the last part of "
        "a path)\n",
        wildcard);
  } else if (NamesADirectory(disk.search, typed, &trailing)) {
    // A path taken as written knows no separator but the backslash.
    const char* separator =
        trailing ? "" : NamespacePrefixLength(wildcard) != 0 ? "\\" : "/";
    SayErr(
        "No file matches %s (a directory; to work on its files: "
        "plim \"%s%s*\")\n",
        wildcard, wildcard, separator);
  } else if (NamesNoDirectory(disk.files, typed, directory)) {
    SayErr("No file matches %s (the directory %s does not exist)\n", wildcard,
           directory);
  } else if (shapeReported) {
    ReportNoMatchOrCase(disk.search, typed, wildcard);
  } else if (IsSwitchWord(typed)) {
    // Switch words alone: the last of them is the wildcard.
    int switches = 0;
    for (int i = 1; i < argc; ++i)
      switches += FirstOfItsSwitch(argv, i) ? 1 : 0;
    SayErr("No file matches %s (a wildcard must follow the %s: ", wildcard,
           switches == 1 ? "switch" : "switches");
    PutRightOrder(argc, argv, "*.txt");
    SayErr(")\n");
  } else if (wildcard[0] == '-' && wildcard[1] == '-') {
    SayErr("No file matches %s (for help: plim --help)\n", wildcard);
  } else if ((wildcard[0] == '-' || wildcard[0] == '+') &&
             strlen(wildcard) == 2) {
    SayErr("No file matches %s (plim's switches are", wildcard);
    const size_t count = sizeof kSwitchWords / sizeof kSwitchWords[0];
    for (size_t i = 0; i < count; ++i) {
      SayErr("%s%s",
             i == 0          ? " "
             : i + 1 < count ? ", "
                             : " and ",
             kSwitchWords[i].word);
    }
    SayErr(")\n");
  } else {
    ReportNoMatchOrCase(disk.search, typed, wildcard);
  }
}

// Hands each file that matches the wildcard to the batch, until the
// matches end, the search fails or an interrupt comes: true for an
// interrupt, which came before the matches ended.  `handed` counts the
// files found.
bool RunSearch(FileFinder* finder, Batch* batch, const std::string& directory,
               int64_t* handed) {
  ProcessState* process = &batch->process();
  for (;;) {
    if (process->Interrupted())
      return true;
    if (!finder->Next())
      return false;
    if (finder->findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      continue;
    const std::string name = directory + finder->findData.cFileName;
    if (++*handed == 1)
      ProgressMatches(finder->Count());
    if (NameLostInCodePage(finder->findData.cFileName)) {
      // Said in its turn, after the files before it.
      batch->Finish();
      SayOut("Skip: %s - name not in the ANSI code page\n",
             Printable(name.c_str()).c_str());
      continue;
    }
    ProcessFile(name.c_str(), batch);
  }
}

// What a run over `wildcard` that could not finish its job leaves the user
// to do, so that every file ends compacted with every original kept: where
// it met copies that a run cut short left (`cutShort`), and where an
// interrupt ended it after it rewrote `interruptedAfter` files.  The files
// such a run rewrote have their originals only in their backups, which
// another run over them would replace.  Takes no memory.
void ReportUnfinished(const char* wildcard, bool cutShort,
                      int64_t interruptedAfter) {
  if (!cutShort && interruptedAfter == 0)
    return;
  FlushSaid();
  if (cutShort) {
    char drive[MAX_PATH];
    char dir[MAX_PATH];
    _splitpath(wildcard, drive, dir, nullptr, nullptr);
    char shown[2 * MAX_PATH];
    snprintf(shown, sizeof shown, "%s%s", drive,
             drive[0] == '\0' && dir[0] == '\0' ? "." : dir);
    MakePrintable(shown);
    SayErr(
        "An earlier run of plim in %s was cut short: the files it "
        "rewrote have their originals only in their backups, which "
        "another run would replace, so this run rewrote no other file.\n",
        shown);
    SayErr(
        "Put back any original named above, move the backups away "
        "(\"After an interrupt or a crash\" in the README or the "
        "manual), then run plim again.\n");
    return;
  }
  SayErr("This run was interrupted after it rewrote %" PRId64
         " file(s): their originals are now only in the backups, which "
         "another run would replace.\n",
         interruptedAfter);
  SayErr(
      "Move the backups away (\"After an interrupt or a crash\" in the "
      "README or the manual), then run plim again.\n");
}

// The run's directory, held for its lock and its sync points, and the lock
// that runs over one directory take turns by, let go when the run ends.
class RunDirectory {
 public:
  RunDirectory(FileSystem* fs, DirectorySystem* directories,
               ProcessState* process)
      : directories_(directories), process_(process), directory_(fs) {}
  // The lock goes last: another run may come in once it is gone.
  ~RunDirectory() {
    static_cast<void>(directory_.Close());  // only read from
    if (lock_ != kNoFile)
      directories_->UnlockDirectory(lock_);
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  // Opens `name`: 0, or why not.
  int Open(const std::string& name) {
    name_ = name;
    return directories_->OpenDirectory(name.c_str(), directory_.receive());
  }
  FileHandle get() const { return directory_.get(); }

  // Takes the lock, waiting, with a word on standard error, for whoever
  // holds it.  False when an interrupt came first.  Where the lock cannot
  // be had, the run says so and goes on without it.
  bool Lock() {
    int error = TryLock(false);
    if (error == EWOULDBLOCK) {
      SayWaiting();
      error = TryLock(true);
    }
    if (error == 0)
      return true;
    lock_ = kNoFile;
    if (process_->Interrupted())
      return false;
    FlushSaid();
    static const char kCannot[] =
        "Runs of plim in %s cannot take turns (the directory cannot be "
        "locked)";
    // The name is shorter than the wildcard it came from.
    char text[sizeof kCannot + MAX_PATH];
    snprintf(text, sizeof text, kCannot, Shown().c_str());
    errno = error;
    PrintError(text);
    return true;
  }

 private:
  // An EINTR that came without an interrupt is tried again; only a few
  // times, for a file system that gives nothing else.
  int TryLock(bool wait) {
    constexpr int kTries = 10;
    int error = 0;
    int tries = 0;
    do {
      error = directories_->LockDirectory(directory_.get(), wait, &lock_);
    } while (error == EINTR && !process_->Interrupted() && ++tries < kTries);
    return error;
  }

  // Another run of plim is simply waited for; any other holder is named,
  // for the user to end it or to give up the wait: anyone who may read
  // the directory may hold its lock.
  void SayWaiting() {
    const std::string holder = LockHolder(directory_.get());
    FlushSaid();
    if (holder.empty()) {
      SayErr("Waiting for another run of plim in %s to finish\n",
             Shown().c_str());
    } else {
      SayErr("Waiting for the lock on %s, held by %s; Ctrl-C stops waiting\n",
             Shown().c_str(), Printable(holder.c_str()).c_str());
    }
  }

  std::string Shown() const {
    return name_.empty() ? "." : Printable(name_.c_str());
  }

  DirectorySystem* directories_;
  ProcessState* process_;
  HeldFile directory_;  // only read from
  std::string name_;
  FileHandle lock_ = kNoFile;
};

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine command;
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    command.version = true;
    return command;
  }
  if (argc < 2 || argc > 4 || (argc == 2 && IsHelpWord(argv[1]))) {
    command.help = true;
    command.tooMany = argc > 4;
    return command;
  }
  int switches = 0;
  for (const SwitchWord& s : kSwitchWords) {
    if (HasSwitch(argc, argv, s.word)) {
      command.*s.flag = true;
      ++switches;
    }
  }
  command.wildcard = 1 + switches;
  for (int i = 1; i < argc; ++i) {
    bool isSwitch = i < argc - 1 && IsSwitchWord(argv[i]);
    if (i != command.wildcard && !isSwitch)
      command.ignored.push_back(i);
  }
  return command;
}

void PrintUsage() {
  SayOut("\n\n%s\n", "plim " PLIM_VERSION " (c) 2026 the plim authors");
  SayOut("\n%s\n", "Textfile whitespace plimmer");
  SayOut("\nUsage: plim.com [switches] wildcards\n");
  SayOut("\nSwitches:");
  SayOut("\n   +t  - Keep tabs");
  SayOut("\n   -e  - Remove empty lines\n");
  SayOut("\n%s\n\n", "complains_n_suggestions direct to " PLIM_CONTACT);
}

int PlimMain(int argc, const char* const* argv) {
  const int status = RunPlim(argc, argv, RunContext(), true);
  // An interrupt that comes while a stalled reader holds up the summary
  // must still end plim by its signal.
  FlushSaid();
  if (Interrupted())
    ExitInterrupted();
  return status;
}

int RunPlim(int argc, const char* const* argv, const RunContext& context,
            bool ownCommandLine) {
  FileSystem* fs = context.disk.files;
  ProcessState* process = context.process;
  CommandLine command = ParseCommandLine(argc, argv);
  if (command.help) {
    PrintUsage();
    if (command.tooMany) {
      // Most often a shell's expansion of an unquoted wildcard.
      FlushSaid();
      SayErr(
          "Too many arguments: plim takes one wildcard. Quote it, as in: "
          "plim \"*.txt\"\n");
    }
    return 0;
  }
  if (command.version) {
    SayOut("plim %s\n", PLIM_VERSION);
    return 0;
  }
  g_expandTabs = !command.keepTabs;
  g_removeEmpty = command.removeEmpty;

  FileFinder finder(context.disk.search);
  char wildcard[MAX_PATH];
  Typed typed = Typed::kExact;
  if (ownCommandLine) {
    typed = TypedArgument(argc, argv, command.wildcard, wildcard,
                          sizeof wildcard);
  } else if (snprintf(wildcard, sizeof wildcard, "%s",
                      argv[command.wildcard]) >= MAX_PATH) {
    typed = Typed::kTooLong;
  }
  int64_t processed = 0;
  bool matchedNothing = false;
  bool cutShort = false;
  bool stopped = false;  // by an interrupt, with files left undone
  if (typed == Typed::kNotInCodePage) {
    FlushSaid();
    SayErr("\a\nWildcard has characters the ANSI code page lacks !\n");
  } else if (typed == Typed::kTooLong || !finder.SetPattern(wildcard)) {
    FlushSaid();
    SayErr("\a\nWildcard too long !\n");
  } else if (HasWildcardsBeforeItsLastPart(wildcard)) {
    // Windows would refuse to search it at all.
    matchedNothing = true;
  } else {
    int64_t handed = 0;
    bool noMemory = false;
    bool searchFailed = false;
    int searchError = 0;
    try {
      // The directory part of the wildcard, which the finder's bare
      // names lack.  Another run there is waited for before the search,
      // so that this one meets what that one left.
      const std::string directory = DirectoryOf(wildcard);
      RunDirectory held(fs, context.disk.directories, process);
      const int openError = held.Open(directory);
      if (openError != 0 && finder.Next()) {
        // Matches in a directory that cannot be held: neither its lock nor
        // its sync points could be had.
        searchFailed = true;
        searchError = openError;
      } else if (openError != 0) {
        // Not there, or not a directory: no match, or a search that failed
        // for reasons of its own.
        searchFailed = finder.Failed();
        searchError = finder.error();
      }
      const bool locked = openError == 0 && held.Lock();
      if (locked) {
        RunRecord run(fs, context.disk.directories,
                      wildcard + std::min(directory.size(), strlen(wildcard)));
        Batch batch(&run, process, context.disk.directories, held.get(),
                    directory, context.limits);
        try {
          ProgressStart(context.progressAfter);
          stopped = RunSearch(&finder, &batch, directory, &handed);
        } catch (const std::bad_alloc&) {
          noMemory = true;
        }
        batch.Finish();
        ProgressEnd();
        processed = batch.rewritten();
        cutShort = run.CutShort();
        stopped = stopped || batch.stopped();
        searchFailed = finder.Failed();
        searchError = finder.error();
        noMemory = noMemory || (searchFailed && searchError == ENOMEM);
      }
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
    if (noMemory) {
      ReportNoMemory(wildcard);
    } else if (searchFailed) {
      // Not "No file matches": what could not be read may hold matches.
      ReportError("\a\nSearch Error !\n", wildcard, searchError);
    } else if (handed == 0 && !process->Interrupted()) {
      matchedNothing = true;
    }
  }
  ReportUnfinished(wildcard, cutShort, stopped ? processed : 0);
  // A shell that expanded an unquoted wildcard leaves its names here.
  const bool shapeReported =
      ReportIgnored(fs, argc, argv, command, processed);
  if (matchedNothing) {
    // Tells a typo from an empty directory.
    ReportNoMatch(context.disk, wildcard, argc, argv, shapeReported);
  }
  SayOut("\n[i]: Processed %" PRId64 " file(s) total.\n", processed);
  FlushSaid();
  return 0;
}

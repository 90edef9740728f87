#include "app/plim.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "compact/compact.h"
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

bool HasWildcards(const char* text) { return strpbrk(text, "*?") != nullptr; }

// For a wildcard that fits the finder's pattern.
bool HasWildcardsBeforeItsLastPart(const char* wildcard) {
  char drive[MAX_PATH];
  char dir[MAX_PATH];
  _splitpath(wildcard, drive, dir, nullptr, nullptr);
  return HasWildcards(dir);
}

bool NamesADirectory(const char* wildcard) {
  if (HasWildcards(wildcard))
    return false;
  FileFinder finder;
  return finder.SetPattern(wildcard) && finder.Next() &&
         (finder.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Says why a wildcard of a finished search matched no file, where that
// is something other than a typo.  Nothing here may throw: it runs
// outside the batch run's guard against a failed allocation.
void ReportNoMatch(const char* typed) {
  char wildcard[MAX_PATH];
  snprintf(wildcard, sizeof wildcard, "%s", typed);
  MakePrintable(wildcard);
  fflush(stdout);
  if (wildcard[0] == '\0') {
    fputs("No file matches: the wildcard is empty\n", stderr);
  } else if (HasWildcardsBeforeItsLastPart(wildcard)) {
    fprintf(stderr,
            "No file matches %s (wildcards work only in the last part of "
            "a path)\n",
            wildcard);
  } else if (NamesADirectory(typed)) {
    fprintf(stderr,
            "No file matches %s (a directory; to work on its files: "
            "plim \"%s/*\")\n",
            wildcard, wildcard);
  } else if ((wildcard[0] == '-' || wildcard[0] == '+') &&
             strlen(wildcard) == 2) {
    fprintf(stderr, "No file matches %s (plim's switches are", wildcard);
    const size_t count = sizeof kSwitchWords / sizeof kSwitchWords[0];
    for (size_t i = 0; i < count; ++i) {
      fprintf(stderr, "%s%s", i == 0 ? " " : i + 1 < count ? ", " : " and ",
              kSwitchWords[i].word);
    }
    fputs(")\n", stderr);
  } else {
    fprintf(stderr, "No file matches %s\n", wildcard);
  }
}

// The run's lock on its directory, let go when the run ends.
class DirectoryLock {
 public:
  explicit DirectoryLock(FileSystem* fs) : fs_(fs) {}
  ~DirectoryLock() {
    if (lock_ != kNoFile)
      fs_->UnlockDirectory(lock_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock on `directory`, waiting, with a word on standard error,
  // for another run that holds it.  False when an interrupt came first.
  // Where the file system keeps no such locks, the run goes on without.
  bool Take(const std::string& directory) {
    int error = fs_->LockDirectory(directory.c_str(), false, &lock_);
    if (error == EWOULDBLOCK) {
      fflush(stdout);
      fprintf(stderr, "Waiting for another run of plim in %s to finish\n",
              directory.empty() ? "." : Printable(directory.c_str()).c_str());
      error = fs_->LockDirectory(directory.c_str(), true, &lock_);
    }
    if (error != 0)
      lock_ = kNoFile;
    return error != EINTR;
  }

 private:
  FileSystem* fs_;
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
  printf("\n\n%s\n", "plim " PLIM_VERSION " (c) 2026 the plim authors");
  printf("\n%s\n", "Textfile whitespace plimmer");
  printf("\nUsage: plim.com [switches] wildcards\n");
  printf("\nSwitches:");
  printf("\n   +t  - Keep tabs");
  printf("\n   -e  - Remove empty lines\n");
  printf("\n%s\n\n", "complains_n_suggestions direct to " PLIM_CONTACT);
}

int PlimMain(int argc, const char* const* argv) {
  const int status = RunPlim(argc, argv, &SystemFileSystem(), true);
  // An interrupt that comes while a stalled reader holds up the summary
  // must still end plim by its signal.
  fflush(stdout);
  if (Interrupted())
    ExitInterrupted();
  return status;
}

int RunPlim(int argc, const char* const* argv, FileSystem* fs,
            bool ownCommandLine) {
  CommandLine command = ParseCommandLine(argc, argv);
  if (command.help) {
    PrintUsage();
    if (command.tooMany) {
      // Most often a shell's expansion of an unquoted wildcard.
      fflush(stdout);
      fputs("Too many arguments: plim takes one wildcard. Quote it, as in: "
            "plim \"*.txt\"\n",
            stderr);
    }
    return 0;
  }
  if (command.version) {
    printf("plim %s\n", PLIM_VERSION);
    return 0;
  }
  g_expandTabs = !command.keepTabs;
  g_removeEmpty = command.removeEmpty;

  // A shell that expanded an unquoted wildcard leaves its names here.
  for (int i : command.ignored) {
    fprintf(stderr, "Ignored argument: %s%s\n", Printable(argv[i]).c_str(),
            IsSwitchWord(argv[i]) ? " (switches go before the wildcard)" : "");
  }

  FileFinder finder;
  RunRecord run(fs);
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
  if (typed == Typed::kNotInCodePage) {
    fflush(stdout);
    fputs("\a\nWildcard has characters the ANSI code page lacks !\n", stderr);
  } else if (typed == Typed::kTooLong || !finder.SetPattern(wildcard)) {
    fflush(stdout);
    fputs("\a\nWildcard too long !\n", stderr);
  } else if (HasWildcardsBeforeItsLastPart(wildcard)) {
    // Windows would refuse to search it at all.
    ReportNoMatch(wildcard);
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
      DirectoryLock lock(fs);
      const bool locked = lock.Take(directory);
      while (locked && !fs->Interrupted()) {
        if (!finder.Next()) {
          searchFailed = finder.Failed();
          searchError = errno;
          noMemory = searchFailed && searchError == ENOMEM;
          break;
        }
        if (finder.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          continue;
        std::string name = directory + finder.findData.cFileName;
        ++handed;
        if (NameLostInCodePage(finder.findData.cFileName)) {
          printf("Skip: %s - name not in the ANSI code page\n",
                 Printable(name.c_str()).c_str());
          continue;
        }
        if (ProcessFile(name.c_str(), &run))
          ++processed;
      }
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
    if (noMemory) {
      ReportNoMemory(wildcard);
    } else if (searchFailed) {
      // Not "No file matches": what could not be read may hold matches.
      ReportError("\a\nSearch Error !\n", wildcard, searchError);
    } else if (handed == 0 && !fs->Interrupted()) {
      // Tells a typo from an empty directory.
      ReportNoMatch(wildcard);
    }
  }
  printf("\n[i]: Processed %" PRId64 " file(s) total.\n", processed);
  return 0;
}

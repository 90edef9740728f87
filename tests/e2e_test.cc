// Runs the built plim in scratch directories and checks its console output
// and every file it leaves, byte for byte.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plim_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char kHelp[] =
    "\n\nplim " PLIM_VERSION " (c) 2026 the plim authors\n"
    "\nTextfile whitespace plimmer\n"
    "\nUsage: plim.com [switches] wildcards\n"
    "\nSwitches:"
    "\n   +t  - Keep tabs"
    "\n   -e  - Remove empty lines\n"
    "\ncomplains_n_suggestions direct to " PLIM_CONTACT "\n\n";

const char kSource[] = "  int\tx =   1; \t\r\n\r\n\tlast  line";

// What a run that rewrote one file says before it suggests another run.
const std::string kRewritten =
    "This run has rewritten 1 file(s): their originals are now only in the "
    "backups.\n";

TEST(PlimTest, HelpScreen) {
  struct Case {
    std::vector<std::string> args;
    std::string err = "";
  };
  const Case kCases[] = {
      {{}},
      {{"a", "b", "c", "d"},
       "Too many arguments: plim takes one wildcard. Quote it, as in: "
       "plim \"*.txt\"\n"},
      {{"?"}}, {{"/?"}}, {{"-?"}}, {{"-H"}}, {{"/h"}}, {{"--help"}},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    dir.Write("?", kSource);  // a wildcard "?" would match it
    Outcome run = RunPlim(dir.path(), c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run.out, kHelp);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Snapshot(dir.path()), (Files{{"?", kSource}}));
  }
}

TEST(PlimTest, PrintsItsVersion) {
  TempDir dir;
  Outcome run = RunPlim(dir.path(), {"--version"});
  EXPECT_EQ(run.out, "plim " PLIM_VERSION "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(PlimTest, SwitchesChooseTheRules) {
  struct Case {
    std::vector<std::string> args;
    std::string compacted;
    std::string err = "";
  };
  const Case kCases[] = {
      {{"*.txt"}, "int x = 1;\r\n\r\nlast line\r\n"},
      {{"-e", "*.txt"}, "int x = 1;\r\nlast line\r\n"},
      {{"+T", "*.txt"}, "int\tx = 1; \t\r\n\r\n\tlast line\r\n"},
      {{"-e", "+t", "*.txt"}, "int\tx = 1; \t\r\n\tlast line\r\n"},
      {{"*.txt", "-e"},
       "int x = 1;\r\n\r\nlast line\r\n",
       "Ignored argument: -e (switches go before the wildcard)\n" +
           kRewritten +
           "Put them back (\"Undoing a run\" in the README or the manual), "
           "then: plim -e \"*.txt\"\n"},
      // The switch after the wildcard is in force, and is the wildcard.
      {{"*.txt", "-e", "+t"},
       "int x = 1;\r\nlast line\r\n",
       "Ignored arguments: *.txt, +t (switches go before the wildcard)\n" +
           kRewritten +
           "Put them back (\"Undoing a run\" in the README or the manual), "
           "then: plim -e +t \"*.txt\"\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    std::string name = c.args.size() == 3 && c.args[0] == "*.txt" ? c.args[1] : "a.txt";
    Populate(dir, {{name, kSource}, {"keep.dat", kSource}});
    Outcome run = RunPlim(dir.path(), c.args);
    EXPECT_EQ(run.out, Done(3) + Summary(1));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 0);
    std::string backup = name == "a.txt" ? "a.BAK" : name + ".BAK";
    EXPECT_EQ(Snapshot(dir.path()),
              (Files{{name, c.compacted}, {backup, kSource}, {"keep.dat", kSource}}));
  }
}

TEST(PlimTest, RewritesEveryMatchingFile) {
  TempDir dir;
  Populate(dir, {{"one.txt", "a  b\n\n"},
                 {"two.txt", ""},
                 {"three.txt", "x\ry\r\n\r\n z"},
                 {"README", "not matched\t\n"},
                 {"dir.txt/inside.txt", "  untouched \n"}});
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(Lines(run.out), Lines(Done(2) + Done(4) + Done(0) + Summary(3)));
  EXPECT_TRUE(EndsWith(run.out, Summary(3))) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(dir.path()), (Files{{"one.txt", "a b\r\n\r\n"},
                                         {"one.BAK", "a  b\n\n"},
                                         {"two.txt", ""},
                                         {"two.BAK", ""},
                                         {"three.txt", "x\r\ny\r\n\r\nz\r\n"},
                                         {"three.BAK", "x\ry\r\n\r\n z"},
                                         {"README", "not matched\t\n"},
                                         {"dir.txt/inside.txt", "  untouched \n"}}));
}

// What Notepad long wrote at the start of a UTF-8 file stays there, and the
// first line after it is compacted as any other.
TEST(PlimTest, KeepsAUtf8ByteOrderMark) {
  const std::string kMark = "\xef\xbb\xbf";
  TempDir dir;
  Populate(dir, {{"notes.txt", kMark + "  hi  there\r\n\r\n" + kMark + " x"},
                 {"mark.txt", kMark},
                 {"blank.txt", kMark + " \t \r\n"}});
  Outcome run = RunPlim(dir.path(), {"-e", "*.txt"});
  EXPECT_EQ(Lines(run.out), Lines(Done(3) + Done(0) + Done(1) + Summary(3)));
  EXPECT_EQ(run.err, "");
  Files files = Snapshot(dir.path());
  EXPECT_EQ(files["notes.txt"], kMark + "hi there\r\n" + kMark + " x\r\n");
  EXPECT_EQ(files["mark.txt"], kMark);
  EXPECT_EQ(files["blank.txt"], kMark);
  EXPECT_EQ(files["notes.BAK"], kMark + "  hi  there\r\n\r\n" + kMark + " x");
}

// Nothing matched, only directories, or a directory that is not there:
// the run says so, to tell a typo from an empty directory, and says why
// where that is not a typo.
TEST(PlimTest, NothingToDo) {
  struct Case {
    std::string wildcard;
    std::string err;
  };
  const Case kCases[] = {
      {"*.none", "No file matches *.none\n"},
      {"dir*", "No file matches dir*\n"},
      {"missing/*", "No file matches missing/* (the directory missing does "
                    "not exist)\n"},
      {"dir2/*.none", "No file matches dir2/*.none\n"},
      {"", "No file matches: the wildcard is empty\n"},
      {"dir.txt", "No file matches dir.txt (a directory; to work on its "
                  "files: plim \"dir.txt/*\")\n"},
      {"*/a.txt", "No file matches */a.txt (wildcards work only in the last "
                  "part of a path)\n"},
      {"dir?.txt/*", "No file matches dir?.txt/* (wildcards work only in the "
                     "last part of a path)\n"},
      {"-X", "No file matches -X (plim's switches are +t and -e)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.wildcard);
    TempDir dir;
    Populate(dir, {{"dir.txt/a.txt", "  a  \n"}, {"dir2/b", "b"}});
    Outcome run = RunPlim(dir.path(), {c.wildcard});
    EXPECT_EQ(run.out, Summary(0));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Snapshot(dir.path()).size(), 2u);
  }
}

// What a run that matched nothing says about a command line that was
// probably not meant as plim took it.  The arguments are taken as ever;
// the hints only show what was taken and what would do what was meant,
// one hint about the arguments' order at most.
TEST(PlimTest, HintsAtTheCommandLineMeant) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      // Switch words alone: the last is the wildcard.
      {{"+t"},
       "No file matches +t (a wildcard must follow the switch: "
       "plim +t \"*.txt\")\n"},
      {{"-E"},
       "No file matches -E (a wildcard must follow the switch: "
       "plim -E \"*.txt\")\n"},
      {{"+t", "-e"},
       "No file matches -e (a wildcard must follow the switches: "
       "plim +t -e \"*.txt\")\n"},
      {{"-e", "-E"},
       "No file matches -E (a wildcard must follow the switch: "
       "plim -e \"*.txt\")\n"},
      {{"-e", "+t", "-e"},
       "No file matches -e (a wildcard must follow the switches: "
       "plim -e +t \"*.txt\")\n"},
      // Switches after the wildcard: one line with the order that works.
      {{"*.none", "-e"},
       "Ignored argument: -e (switches go before the wildcard: "
       "plim -e \"*.none\")\nNo file matches *.none\n"},
      {{"*.none", "+t", "-e"},
       "Ignored arguments: *.none, -e (switches go before the wildcard: "
       "plim +t -e \"*.none\")\nNo file matches +t\n"},
      {{"+t", "*.none", "-E"},
       "Ignored argument: -E (switches go before the wildcard: "
       "plim +t -E \"*.none\")\nNo file matches *.none\n"},
      {{"*.none", "x", "-e"},
       "Ignored arguments: x, -e (switches go before the wildcard: "
       "plim -e \"*.none\")\nNo file matches *.none\n"},
      {{"*.none", "+t", "+T"},
       "Ignored arguments: *.none, +T (switches go before the wildcard: "
       "plim +t \"*.none\")\nNo file matches +t\n"},
      {{"+t", "+t", "*.none"},
       "Ignored argument: *.none (each switch once, before the wildcard: "
       "plim +t \"*.none\")\nNo file matches +t\n"},
      {{"*.none\x1b[2J", "-e"},
       "Ignored argument: -e (switches go before the wildcard: "
       "plim -e \"*.none?[2J\")\nNo file matches *.none?[2J\n"},
      // Options are words of their own.
      {{"--HELP"}, "No file matches --HELP (for help: plim --help)\n"},
      {{"--help", "*.txt"},
       "Ignored argument: *.txt\nNo file matches --help (for help: plim --help)\n"},
      {{"--version", "x"},
       "Ignored argument: x\nNo file matches --version (for help: plim --help)\n"},
      {{"--", "*.txt"},
       "Ignored argument: *.txt\nNo file matches -- (for help: plim --help)\n"},
      // A directory, with or without separators after its name.
      {{"notes"},
       "No file matches notes (a directory; to work on its files: "
       "plim \"notes/*\")\n"},
      {{"notes/"},
       "No file matches notes/ (a directory; to work on its files: "
       "plim \"notes/*\")\n"},
      {{"-e", "notes//"},
       "No file matches notes// (a directory; to work on its files: "
       "plim \"notes//*\")\n"},
      {{"notes/", "-e"},
       "Ignored argument: -e (switches go before the wildcard: "
       "plim -e \"notes/\")\nNo file matches notes/ (a directory; to "
       "work on its files: plim \"notes/*\")\n"},
      {{"notes.txt/"}, "No file matches notes.txt/\n"},
      {{"/"}, "No file matches /\n"},
      // A directory part that is not there, however deep, and however
      // many separators end it.
      {{"nosuch/*.txt"},
       "No file matches nosuch/*.txt (the directory nosuch does not "
       "exist)\n"},
      {{"-e", "notes/nosuch//a.txt"},
       "No file matches notes/nosuch//a.txt (the directory notes/nosuch "
       "does not exist)\n"},
      {{"nosuch/"},
       "No file matches nosuch/ (the directory nosuch does not exist)\n"},
  };
  if (!IsWindows()) {
    // Names that differ only in letter case, which Windows would match.
    cases.push_back({{"NOTES.TXT"},
                     "No file matches NOTES.TXT (letter case matters: "
                     "notes.txt differs only in case)\n"});
    cases.push_back({{"notes/*.TxT"},
                     "No file matches notes/*.TxT (letter case matters: "
                     "notes/a.txt differs only in case)\n"});
    cases.push_back({{"*.TXT", "-e"},
                     "Ignored argument: -e (switches go before the wildcard: "
                     "plim -e \"*.TXT\")\nNo file matches *.TXT (letter case "
                     "matters: notes.txt differs only in case)\n"});
    // One that is a file is no directory, but it is there (Windows
    // fails the search of such a path instead).
    cases.push_back({{"notes.txt/*.txt"}, "No file matches notes.txt/*.txt\n"});
    // Windows takes no control character in a name.
    cases.push_back({{"no\x1b[2J/*.txt"},
                     "No file matches no?[2J/*.txt (the directory no?[2J "
                     "does not exist)\n"});
    // Not a directory, nor a name that only '?' would match.
    cases.push_back({{"NOTES"}, "No file matches NOTES\n"});
    cases.push_back({{"*.TXTX"}, "No file matches *.TXTX\n"});
  }
  if (IsWindows()) {
    cases.push_back({{"notes\\"},
                     "No file matches notes\\ (a directory; to work on its "
                     "files: plim \"notes\\*\")\n"});
    cases.push_back({{"notes\\/"},
                     "No file matches notes\\/ (a directory; to work on its "
                     "files: plim \"notes\\/*\")\n"});
    cases.push_back({{"notes\\nosuch\\*.txt"},
                     "No file matches notes\\nosuch\\*.txt (the directory "
                     "notes\\nosuch does not exist)\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    const Files files = {{"notes/a.txt", " a \n"}, {"notes.txt", " b \n"}};
    Populate(dir, files);
    Outcome run = RunPlim(dir.path(), c.args);
    EXPECT_EQ(run.out, Summary(0));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Snapshot(dir.path()), files);
  }
}

// An unquoted wildcard that the shell expanded: plim takes the first name
// and names each of the others it leaves, after the run, which has
// rewritten the first file: another run over it would replace its backup.
// Where the names are all there, and none a wildcard, it says last to
// quote the wildcard, and shows the one their directory and shared
// extension make; other arguments it only names.
TEST(PlimTest, NamesTheArgumentsItIgnores) {
  struct Case {
    std::vector<std::string> args;
    std::string done;  // the file rewritten, if one is
    std::string err;
  };
  const std::string kPutBack =
      "Put them back (\"Undoing a run\" in the README or the manual) before "
      "another run.\n";
  const std::string kQuote =
      "The shell seems to have expanded an unquoted wildcard: plim takes one "
      "wildcard. Quote it, as in: ";
  const Case kCases[] = {
      {{"a.txt", "b.txt"},
       "a.txt",
       "Ignored argument: b.txt\n" + kRewritten + kPutBack + kQuote +
           "plim \"*.txt\"\n"},
      {{"a.txt", "b.txt", "c.txt"},
       "a.txt",
       "Ignored argument: b.txt\nIgnored argument: c.txt\n" + kRewritten +
           kPutBack + kQuote + "plim \"*.txt\"\n"},
      {{"+t", "a.txt", "b.txt"},
       "a.txt",
       "Ignored argument: b.txt\n" + kRewritten + kPutBack + kQuote +
           "plim +t \"*.txt\"\n"},
      {{"-e", "notes/a.md", "notes/b.md"},
       "notes/a.md",
       "Ignored argument: notes/b.md\n" + kRewritten + kPutBack + kQuote +
           "plim -e \"notes/*.md\"\n"},
      // No extension or directory in common: an example.
      {{"a.txt", "notes/a.md"},
       "a.txt",
       "Ignored argument: notes/a.md\n" + kRewritten + kPutBack + kQuote +
           "plim \"*.txt\"\n"},
      {{"x.bin", "y.bin"},
       "",
       "Ignored argument: y.bin\n" + kQuote + "plim \"*.bin\"\n"},
      // Not a shell's doing: a name that is not there, a wildcard.
      {{"a.txt", "none.txt"},
       "a.txt",
       "Ignored argument: none.txt\n" + kRewritten + kPutBack},
      {{"none.txt", "a.txt"},
       "",
       "Ignored argument: a.txt\nNo file matches none.txt\n"},
      {{"a.txt", "*.txt"},
       "a.txt",
       "Ignored argument: *.txt\n" + kRewritten + kPutBack},
      {{"a.*", "b.txt"},
       "a.txt",
       "Ignored argument: b.txt\n" + kRewritten + kPutBack},
  };
  const std::string kBinary(2, '\0');
  const Files kFiles = {{"a.txt", " a \n"},      {"b.txt", " b \n"},
                        {"c.txt", " c \n"},      {"notes/a.md", " a \n"},
                        {"notes/b.md", " b \n"}, {"x.bin", kBinary},
                        {"y.bin", kBinary}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    Populate(dir, kFiles);
    Outcome run = RunPlim(dir.path(), c.args);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 0);
    Files expected = kFiles;
    if (c.done.empty()) {
      EXPECT_TRUE(EndsWith(run.out, Summary(0))) << run.out;
    } else {
      EXPECT_EQ(run.out, Done(1) + Summary(1));
      expected[c.done] = "a\r\n";
      expected[c.done.substr(0, c.done.rfind('.')) + ".BAK"] = " a \n";
    }
    EXPECT_EQ(Snapshot(dir.path()), expected);
  }
}

// A command line a hint suggests: its arguments, and where in standard
// error it starts.
struct Suggestion {
  std::vector<std::string> args;
  size_t at;
};

// Every "plim ..." that standard error offers after a colon, up to the
// closing parenthesis or the end of its line; a word in double quotes is
// one argument.
std::vector<Suggestion> SuggestedCommands(const std::string& err) {
  std::vector<Suggestion> found;
  for (size_t at = err.find(": plim "); at != std::string::npos;
       at = err.find(": plim ", at + 1)) {
    Suggestion suggestion{{}, at + 2};
    size_t i = at + 7;
    while (i < err.size() && err[i] != ')' && err[i] != '\n') {
      if (err[i] == ' ') {
        ++i;
      } else if (err[i] == '"') {
        const size_t end = err.find('"', i + 1);
        if (end == std::string::npos)
          break;
        suggestion.args.push_back(err.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        const size_t end = err.find_first_of(" )\n", i);
        suggestion.args.push_back(err.substr(i, end - i));
        i = end;
      }
    }
    found.push_back(suggestion);
  }
  return found;
}

std::string BackupOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? name.substr(0, dot) : name) + ".BAK";
}

// What the files are after `args` ran over `files`.
Files AfterRunning(const Files& files, const std::vector<std::string>& args) {
  TempDir dir;
  Populate(dir, files);
  RunPlim(dir.path(), args);
  return Snapshot(dir.path());
}

// No hint may lead a user to lose an original.  A run that took a command
// line otherwise than meant hints at the one meant; when the run has
// rewritten files anyway, running that one (or any command a hint shows)
// over them would replace their backups, which hold the only originals.
// So wherever a suggested or the meant command would replace a backup, the
// hint says first that the run rewrote files and that their originals must
// be put back, and doing so as "Undoing a run" shows, then running the
// command, loses no original.
TEST(PlimTest, HintsNeverCostAnOriginal) {
  struct Case {
    std::vector<std::string> args;   // as plim gets them
    std::vector<std::string> meant;  // what the user would run next
    std::string err;
  };
  const Files kFiles = {{"a.txt", " a \n"},
                        {"b.txt", " b \n"},
                        {"t.tsv", "a\tb\n"},
                        {"notes/c.txt", " c \n"}};
  const std::string kPutBack =
      "Put them back (\"Undoing a run\" in the README or the manual)";
  const std::string kQuote =
      "The shell seems to have expanded an unquoted wildcard: plim takes one "
      "wildcard. Quote it, as in: ";
  std::vector<Case> cases = {
      // Switches after the wildcard, which is rewritten without them.
      {{"*.tsv", "+t"},
       {"+t", "*.tsv"},
       "Ignored argument: +t (switches go before the wildcard)\n" +
           kRewritten + kPutBack + ", then: plim +t \"*.tsv\"\n"},
      {{"a.txt", "x", "-e"},
       {"-e", "a.txt"},
       "Ignored arguments: x, -e (switches go before the wildcard)\n" +
           kRewritten + kPutBack + ", then: plim -e \"a.txt\"\n"},
      {{"*.txt", "-e"},
       {"-e", "*.txt"},
       "Ignored argument: -e (switches go before the wildcard)\n"
       "This run has rewritten 2 file(s): their originals are now only in "
       "the backups.\n" +
           kPutBack + ", then: plim -e \"*.txt\"\n"},
      // The names of an unquoted wildcard the shell expanded.
      {{"a.txt", "b.txt"},
       {"*.txt"},
       "Ignored argument: b.txt\n" + kRewritten + kPutBack +
           " before another run.\n" + kQuote + "plim \"*.txt\"\n"},
      {{"-e", "a.txt", "b.txt"},
       {"-e", "*.txt"},
       "Ignored argument: b.txt\n" + kRewritten + kPutBack +
           " before another run.\n" + kQuote + "plim -e \"*.txt\"\n"},
      // Nothing rewritten: the command meant is safe as it stands.
      {{"*.none", "-e"},
       {"-e", "*.none"},
       "Ignored argument: -e (switches go before the wildcard: "
       "plim -e \"*.none\")\nNo file matches *.none\n"},
      {{"*.txt", "+t", "-e"},
       {"+t", "-e", "*.txt"},
       "Ignored arguments: *.txt, -e (switches go before the wildcard: "
       "plim +t -e \"*.txt\")\nNo file matches +t\n"},
      {{"+t", "+t", "*.tsv"},
       {"+t", "*.tsv"},
       "Ignored argument: *.tsv (each switch once, before the wildcard: "
       "plim +t \"*.tsv\")\nNo file matches +t\n"},
      {{"x.none", "b.txt"}, {"b.txt"},
       "Ignored argument: b.txt\nNo file matches x.none\n"},
      {{"+t"},
       {"+t", "*.txt"},
       "No file matches +t (a wildcard must follow the switch: "
       "plim +t \"*.txt\")\n"},
      {{"notes"},
       {"notes/*"},
       "No file matches notes (a directory; to work on its files: "
       "plim \"notes/*\")\n"},
      {{"--HELP"}, {"--help"},
       "No file matches --HELP (for help: plim --help)\n"},
      {{"a.txt", "b.txt", "t.tsv", "notes"},
       {"*"},
       "Too many arguments: plim takes one wildcard. Quote it, as in: "
       "plim \"*.txt\"\n"},
  };
  if (!IsWindows()) {
    cases.push_back({{"*.TXT"},
                     {"*.txt"},
                     "No file matches *.TXT (letter case matters: a.txt and "
                     "1 more differ only in case)\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    Populate(dir, kFiles);
    Outcome run = RunPlim(dir.path(), c.args);
    EXPECT_EQ(run.err, c.err);
    const Files after = Snapshot(dir.path());

    std::vector<Suggestion> next = SuggestedCommands(run.err);
    next.push_back({c.meant, run.err.size()});
    const size_t warned = run.err.find("This run has rewritten ");
    for (const Suggestion& command : next) {
      SCOPED_TRACE("then " + testing::PrintToString(command.args));
      const Files then = AfterRunning(after, command.args);
      bool replaces = false;
      for (const auto& [name, content] : after) {
        const auto found = then.find(name);
        replaces |= BackupOf(name) == name &&
                    (found == then.end() || found->second != content);
      }
      if (!replaces)
        continue;
      EXPECT_LT(warned, command.at);
      EXPECT_NE(run.err.find(kPutBack, warned), std::string::npos);

      // Each backup put back over its file, as the README's loop does.
      Files undone = after;
      for (auto& [name, content] : undone) {
        const auto backup = after.find(BackupOf(name));
        if (backup != after.end() && backup->first != name)
          content = backup->second;
      }
      Files last = AfterRunning(undone, command.args);
      for (const auto& [name, original] : kFiles) {
        EXPECT_TRUE(last[name] == original || last[BackupOf(name)] == original)
            << name << " lost its original";
      }
    }
  }
}

TEST(PlimTest, HonoursTheWildcardsDirectory) {
  TempDir dir;
  Populate(dir, {{"a.txt", " top \n"}, {"sub/a.txt", " inner \n"}});
  Outcome run = RunPlim(dir.path(), {"sub/*.txt"});
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  EXPECT_EQ(Snapshot(dir.path()), (Files{{"a.txt", " top \n"},
                                         {"sub/a.txt", "inner\r\n"},
                                         {"sub/a.BAK", " inner \n"}}));

  run = RunPlim(dir.path() / "sub", {(dir.path() / "a.*").string()});
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  EXPECT_EQ(dir.Read("a.txt"), "top\r\n");
}

TEST(PlimTest, RefusesAnOverlongWildcard) {
  TempDir dir;
  dir.Write("a.txt", " a ");
  Outcome run = RunPlim(dir.path(), {std::string(255, '?') + "*.txt"});
  EXPECT_EQ(run.out, Summary(0));
  EXPECT_EQ(run.err, "\a\nWildcard too long !\n");
  EXPECT_EQ(dir.Read("a.txt"), " a ");
}

TEST(PlimTest, SkipsANameThatWouldNotFit) {
  TempDir dir;
  std::string sub(100, 'd'), name(200, 'n');
  Populate(dir, {{sub + "/" + name + ".txt", " a \n"}});
  Outcome run = RunPlim(dir.path(), {sub + "/*.txt"});
  EXPECT_EQ(run.out, "Skip: " + sub + "/" + name + ".txt - name too long\n" + Summary(0));
  EXPECT_EQ(Snapshot(dir.path()).size(), 1u);
}

TEST(PlimTest, SkipsFilesItMustNotRewrite) {
  TempDir dir;
  const std::string kUtf16("\xff\xfe" "a\0 \0 \0b\0\r\0\n\0", 14);
  Populate(dir, {{"text.txt", "  text  \n"},
                 {"text.BAK", "old backup"},
                 {"self.BAK", " keep  me \n"},
                 {"binary.txt", std::string("a  b\0c\n", 7)},
                 {"binary.BAK", "the backup of another binary.* file"},
                 {"wide.txt", kUtf16}});
  Outcome run = RunPlim(dir.path(), {"*"});
  EXPECT_EQ(Lines(run.out),
            Lines("Skip: binary.BAK - file is its own backup\n"
                  "Skip: binary.txt - binary file\n"
                  "Skip: self.BAK - file is its own backup\n"
                  "Skip: text.BAK - file is its own backup\n" +
                  Done(1) + "Skip: wide.txt - binary file\n" + Summary(1)));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(dir.path()),
            (Files{{"text.txt", "text\r\n"},
                   {"text.BAK", "  text  \n"},
                   {"self.BAK", " keep  me \n"},
                   {"binary.txt", std::string("a  b\0c\n", 7)},
                   {"binary.BAK", "the backup of another binary.* file"},
                   {"wide.txt", kUtf16}}));
}

// A file past 2 GiB, whose size and offsets a 32-bit build must take in 64
// bits to open it at all.  Made sparse, its holes read as NUL bytes: plim
// takes it for binary from its first chunk, and never writes gigabytes.
TEST(PlimTest, OpensAFileOver2GiB) {
  const off_t kSize = off_t{3} << 30;
  TempDir dir;
  const std::string big = dir.Path("big.txt");
  {
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const int made = ftruncate(fd, kSize);
    ASSERT_EQ(close(fd), 0);
    ASSERT_EQ(made, 0);
  }
  struct stat before;
  ASSERT_EQ(stat(big.c_str(), &before), 0);
  if (before.st_blocks > 2048)
    GTEST_SKIP() << "the file system does not keep holes";
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(run.out, "Skip: big.txt - binary file\n" + Summary(0));
  EXPECT_EQ(run.err, "");
  struct stat after;
  ASSERT_EQ(stat(big.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, kSize);
  EXPECT_LE(after.st_blocks, before.st_blocks);
  EXPECT_FALSE(dir.Exists("big.BAK"));
}

TEST(PlimTest, PassesOverSpecialFiles) {
  if (IsWindows())
    GTEST_SKIP() << "no FIFOs on Windows";
  TempDir dir;
  dir.Write("a.txt", " a ");
  ASSERT_EQ(mkfifo(dir.Path("fifo.txt").c_str(), 0600), 0);
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  EXPECT_EQ(dir.Read("a.txt"), "a\r\n");
}

TEST(PlimTest, RewritesInPlace) {
  if (IsWindows())
    GTEST_SKIP() << "POSIX modes and links";
  TempDir dir;
  dir.Write("a.txt", "\t a \t b \n");
  ASSERT_EQ(chmod(dir.Path("a.txt").c_str(), 0604), 0);
  ASSERT_EQ(link(dir.Path("a.txt").c_str(), dir.Path("link").c_str()), 0);
  struct stat before, after;
  ASSERT_EQ(stat(dir.Path("a.txt").c_str(), &before), 0);
  Outcome run = RunPlim(dir.path(), {"a.txt"});
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  ASSERT_EQ(stat(dir.Path("a.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.Read("link"), "a b\r\n");
  struct stat backup;
  ASSERT_EQ(stat(dir.Path("a.BAK").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_mode & 07777, 0604u);
  EXPECT_EQ(backup.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(PlimTest, LongLinesStayWhole) {
  TempDir dir;
  std::string word(1536 * 1024, 'w');
  dir.Write("long.txt", "   " + word + " \t  " + word + "\n" + word);
  Outcome run = RunPlim(dir.path(), {"long.txt"});
  EXPECT_EQ(run.out, Done(2) + Summary(1));
  EXPECT_TRUE(dir.Read("long.txt") == word + " " + word + "\r\n" + word + "\r\n");
}

// Files around the size of plim's 128 KiB read chunk: one that fits is
// compacted from memory, a larger one from its backup, and the file is cut
// or grows to the compacted length either way.  A NUL byte in the last
// chunk still makes the file binary, before its backup is touched.
TEST(PlimTest, FilesAroundTheChunkSize) {
  struct Case {
    std::string line;      // repeated to fill the file
    std::string squeezed;  // what each whole line becomes
  };
  const Case kCases[] = {{"ab\n", "ab\r\n"}, {"a   b\n", "a b\r\n"}};
  const size_t kSizes[] = {4096, 131071, 131072, 131073, 400000};
  for (const Case& c : kCases) {
    for (size_t size : kSizes) {
      SCOPED_TRACE(testing::PrintToString(c.line) + " to " +
                   std::to_string(size) + " bytes");
      std::string text, expected;
      int lines = 0;
      for (; text.size() + c.line.size() <= size; ++lines) {
        text += c.line;
        expected += c.squeezed;
      }
      std::string binary = text + std::string("x\0", 2);
      // A partial last line, which is "a" or "ab" with no blank left, or
      // the first blank squeezed line "a b".
      std::string rest = c.line.substr(0, size - text.size());
      text += rest;
      if (!rest.empty()) {
        ++lines;
        bool hasB = rest.back() == 'b';
        bool blankBeforeB = rest.find(' ') != std::string::npos;
        expected += std::string("a") + (hasB && blankBeforeB ? " " : "") +
                    (hasB ? "b" : "") + "\r\n";
      }

      TempDir dir;
      Populate(dir, {{"text.txt", text},
                     {"binary.txt", binary},
                     {"binary.BAK", "old"}});
      Outcome run = RunPlim(dir.path(), {"*.txt"});
      EXPECT_EQ(run.out, "Skip: binary.txt - binary file\n" + Done(lines) +
                             Summary(1));
      // Compared whole, not with EXPECT_EQ, whose diff of such files would
      // take hours.
      Files files = Snapshot(dir.path());
      EXPECT_TRUE(files["text.txt"] == expected) << files["text.txt"].size();
      EXPECT_TRUE(files["text.BAK"] == text);
      EXPECT_TRUE(files["binary.txt"] == binary);
      EXPECT_EQ(files["binary.BAK"], "old");
      EXPECT_EQ(files.size(), 4u);
    }
  }
}

// A directory too large for the memory plim may use: the search reports it
// and the run ends with its summary, instead of an abort.
TEST(PlimTest, ReportsASearchThatRunsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#endif
  if (getenv("PLIM_RUNNER") != nullptr)
    GTEST_SKIP() << "the address-space limit would bind the emulator, not plim";
  TempDir dir;
  // 20,000 names of 250 bytes: some 6 MB of names, more than the limit
  // leaves once plim is loaded.
  for (int i = 0; i < 20000; ++i) {
    std::string number = std::to_string(i);
    std::string name =
        std::string(250 - number.size() - 4, 'n') + number + ".txt";
    int fd = open(dir.Path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(close(fd), 0);
  }
  RunOptions options;
  options.memoryLimit = 8 << 20;
  Outcome run = RunPlim(dir.path(), {"*.txt"}, options);
  EXPECT_EQ(run.out, Summary(0));
  EXPECT_EQ(run.err,
            "\a\nNot Enough Memory !\n*.txt: Cannot allocate memory\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(dir.Exists(std::string(246, 'n') + "0.BAK"));
}

// What only Windows does: names match whatever their letter case, and "\\"
// separates directories as well as "/".
TEST(PlimWindowsTest, MatchesAsWindowsDoes) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  TempDir dir;
  Populate(dir, {{"Upper.TXT", " u \n"}, {"sub/a.txt", " a \n"}, {"x.bak", " x \n"}});
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  EXPECT_EQ(run.err, "");
  run = RunPlim(dir.path(), {"sub\\*.TXT"});
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  EXPECT_EQ(run.err, "");
  run = RunPlim(dir.path(), {"X.*"});
  EXPECT_EQ(run.out, "Skip: x.bak - file is its own backup\n" + Summary(0));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(dir.path()), (Files{{"Upper.TXT", "u\r\n"},
                                         {"Upper.BAK", " u \n"},
                                         {"sub/a.txt", "a\r\n"},
                                         {"sub/a.BAK", " a \n"},
                                         {"x.bak", " x \n"}}));
}

}  // namespace

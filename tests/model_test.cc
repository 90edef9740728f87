// Runs plim over random directories, several times in a row with files
// changed, added and removed between the runs, and holds each run to the
// model of what the README and the manual promise (tests/run_model.h): its
// standard output line by line and in order, its standard error, and every
// name and byte it leaves.
//
// Each directory comes from a seed; a disagreement names its seed, and
//   PLIM_MODEL_SEED=N plim_e2e_tests --gtest_filter='ModelTest.*'
// replays that directory alone and shows each of its runs.
// PLIM_MODEL_FOLDERS sets how many directories the test makes (under Wine
// or QEMU, where a run of plim takes many times as long, it makes fewer),
// PLIM_MODEL_REPORTS how many disagreements it shows in full (3).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plim_run.h"
#include "run_model.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Directories a run of the test makes, and at most how many runs of plim
// each sees: some 900 runs natively, where a fault of one run in 600 shows
// in three runs of the test out of four; 150 under Wine or QEMU, where each
// run takes many times as long.
const int kFolders = 300;
const int kFoldersEmulated = 50;
const size_t kMostRuns = 5;

const std::string kUtf8Mark = "\xef\xbb\xbf";

// A file's name is one of these bases with one of the extensions, so that
// names share backups (a.txt, a.doc, a), differ only in case (a.txt,
// A.txt, a.TXT), are not ASCII, start with a dot (.profile, whose backup
// is .BAK) or are backups themselves (x.bak).
const char* const kBases[] = {"a",  "A",  "b",  "b1",    "b2",    "b3",
                              "zé", "Zé", "zÉ", "日本",  "日",    "é",
                              "x",  "c d", "a.b", "notes", "README",
                              ".profile", ".bashrc"};
const char* const kExtensions[] = {".txt", ".txt", ".TXT", ".Txt", ".doc",
                                   ".md",  "",     ".bak"};
// Backups that no file beside them made: left by files gone since, or in
// another letter case.
const char* const kStrayBackups[] = {"old.BAK", "Old.bak", "x.bak",
                                     "zé.BAK",  "日本.BAK", ".BAK",
                                     "z.BAK",   "notes.BAK"};

const char* const kWords[] = {"a",    "zé",  "日本", "x=1;", "b  c",
                              "\f",   "\v",  "end.", "\xef\xbb\xbf"};
const char* const kBlanks[] = {" ", "  ", "\t", " \t ", "\t\t", "    "};
const char* const kLineEnds[] = {"\n", "\r\n", "\r"};

// Wildcards of each system's documented rules.  A name of the directory,
// or one in another letter case, is taken now and then as well.
const char* const kPosixWildcards[] = {
    "*.txt", "*",  "b*.txt", "*.*", "?.txt", "*.TXT", "*.doc", ".*",
    "*.BAK", "*.bak", "a*", "z*", "?*", "b?.txt", "日*", "*.Txt", "A*",
    "nothing.txt", "*."};
const char* const kWindowsWildcards[] = {
    "*.txt", "*",  "b*.txt", "*.*", "?.txt", "*.TXT", "*.doc", "*.BAK",
    "*.bak", "a*", "Z*", "?*", "b?.txt", "日*", "*.", "nothing.txt",
    "B*.TXT"};

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // The engine's numbers are the same everywhere; a distribution's are not.
  size_t Below(size_t n) { return static_cast<size_t>(engine_() % n); }
  bool Percent(size_t p) { return Below(100) < p; }
  template <class T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  std::mt19937_64 engine_;
};

bool InSubdirectory(const std::string& name) {
  return name.find('/') != std::string::npos;
}

// Random directories and the changes between runs over them.
class FolderMaker {
 public:
  FolderMaker(uint64_t seed, const ModelRules& rules)
      : random_(seed), rules_(rules) {}

  size_t Runs() { return 1 + random_.Below(kMostRuns); }

  ModelFolder Make() {
    ModelFolder folder;
    for (size_t count = 2 + random_.Below(9); count > 0; --count)
      Add(folder, Name(), Text());
    // Older backups of some of them.
    for (const std::string& name : Files(folder)) {
      if (random_.Percent(35))
        Add(folder, ModelBackupName(name), Text());
    }
    if (random_.Percent(40))
      Add(folder, random_.Pick(kStrayBackups), Text());
    if (random_.Percent(10) && Add(folder, "sub.txt", "", ModelEntry::kDirectory))
      folder["sub.txt/in.txt"] = {ModelEntry::kFile, " in  \t\n"};
    if (!rules_.windows && random_.Percent(10)) {
      std::vector<std::string> targets = Files(folder);
      targets.push_back("gone.txt");
      Add(folder, "link.txt", random_.Pick(targets), ModelEntry::kLink);
    }
    return folder;
  }

  // What a user does between two runs.
  void Change(ModelFolder& folder) {
    std::vector<std::string> files = Files(folder);
    if (!files.empty() && random_.Percent(50))
      folder[random_.Pick(files)].content = Text();
    if (random_.Percent(30))
      Add(folder, Name(), Text());
    if (files.size() > 1 && random_.Percent(20))
      folder.erase(random_.Pick(files));
    if (random_.Percent(15)) {
      files = Files(folder);
      Add(folder,
          random_.Percent(50) || files.empty()
              ? std::string(random_.Pick(kStrayBackups))
              : ModelBackupName(random_.Pick(files)),
          Text());
    }
  }

  ModelCommand Command(const ModelFolder& folder) {
    ModelCommand command;
    command.keepTabs = random_.Percent(30);
    command.dropEmpty = random_.Percent(30);
    // Not one whose matches the documents leave open.
    do
      command.wildcard = Wildcard(folder);
    while (MatchIsOpen(folder, command.wildcard));
    return command;
  }

  // The command line: switches in either order, in either letter case.
  std::vector<std::string> Arguments(const ModelCommand& command) {
    std::vector<std::string> args;
    if (command.keepTabs)
      args.push_back(random_.Percent(80) ? "+t" : "+T");
    if (command.dropEmpty)
      args.push_back(random_.Percent(80) ? "-e" : "-E");
    if (args.size() == 2 && random_.Percent(50))
      std::swap(args[0], args[1]);
    args.push_back(command.wildcard);
    return args;
  }

 private:
  std::string Wildcard(const ModelFolder& folder) {
    const std::vector<std::string> files = Files(folder);
    if (files.empty() || !random_.Percent(15))
      return rules_.windows ? random_.Pick(kWindowsWildcards)
                            : random_.Pick(kPosixWildcards);
    const std::string name = random_.Pick(files);
    return !rules_.windows && random_.Percent(30) ? OtherCase(name) : name;
  }

  bool MatchIsOpen(const ModelFolder& folder, const std::string& wildcard) {
    for (const auto& [name, entry] : folder) {
      if (!InSubdirectory(name) && ModelMatchIsOpen(wildcard, name, rules_))
        return true;
    }
    return false;
  }

  std::string Name() {
    if (random_.Percent(8))
      return random_.Pick(kStrayBackups);
    // Only an extension, whose backup is .BAK; an empty extension, which
    // Windows drops from a name.
    if (random_.Percent(3))
      return rules_.windows || random_.Percent(50) ? ".txt" : "a.";
    std::string base = random_.Pick(kBases);
    // Windows may take É and é for the same letter: one of them only.
    if (rules_.windows && (base == "Zé" || base == "zÉ"))
      base = "zé";
    return base + random_.Pick(kExtensions);
  }

  // Blanks, TABs and words in lines ended by LF, CR LF or CR, the last
  // often without; now and then empty, with a UTF-8 byte-order mark,
  // binary, or past plim's 128 KiB chunk.
  std::string Text() {
    const size_t kind = random_.Below(100);
    if (kind < 5)
      return "";
    if (kind < 8)
      return LargeText();
    std::string text = kind < 16 ? kUtf8Mark : "";
    for (size_t lines = random_.Below(7), i = 0; i < lines; ++i) {
      for (size_t pieces = random_.Below(6); pieces > 0; --pieces)
        text += random_.Percent(50) ? random_.Pick(kBlanks)
                                    : random_.Pick(kWords);
      if (i + 1 < lines || random_.Percent(70))
        text += random_.Pick(kLineEnds);
    }
    if (random_.Percent(8))
      text.insert(random_.Below(text.size() + 1), 1, '\0');
    else if (random_.Percent(4))
      text.insert(0, random_.Percent(50) ? "\xff\xfe" : "\xfe\xff");
    return text;
  }

  std::string LargeText() {
    const size_t kSizes[] = {131071, 131072, 131073, 200000};
    const size_t size = random_.Pick(kSizes);
    const std::string line = std::string(" ") + random_.Pick(kWords) +
                             "  \t" + random_.Pick(kWords) +
                             random_.Pick(kLineEnds);
    std::string text;
    while (text.size() < size)
      text += line;
    text.resize(size);
    if (random_.Percent(20))
      text[size - 1 - random_.Below(1000)] = '\0';
    return text;
  }

  // Adds an entry unless the system would take its name for one there.
  bool Add(ModelFolder& folder, const std::string& name,
           const std::string& content,
           ModelEntry::Kind kind = ModelEntry::kFile) {
    for (const auto& [other, entry] : folder) {
      const std::string top = other.substr(0, other.find('/'));
      if (top == name ||
          (rules_.windows && ModelFoldCase(top) == ModelFoldCase(name)))
        return false;
    }
    folder[name] = {kind, content};
    return true;
  }

  static std::vector<std::string> Files(const ModelFolder& folder) {
    std::vector<std::string> files;
    for (const auto& [name, entry] : folder) {
      if (entry.kind == ModelEntry::kFile && !InSubdirectory(name))
        files.push_back(name);
    }
    return files;
  }

  // The name with the letter case of its ASCII letters turned.
  static std::string OtherCase(std::string name) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  }

  Random random_;
  ModelRules rules_;
};

// Makes `dir`, which holds `from`, hold `to`: writes only what changed,
// so that what a run leaves stays as it is for the next.
void Apply(const TempDir& dir, const ModelFolder& from, const ModelFolder& to) {
  for (auto it = from.rbegin(); it != from.rend(); ++it) {  // files first
    const auto kept = to.find(it->first);
    if (kept == to.end() || kept->second.kind != it->second.kind)
      fs::remove_all(dir.path() / it->first);
  }
  for (const auto& [name, entry] : to) {  // a directory before its files
    const auto had = from.find(name);
    if (had != from.end() && had->second == entry)
      continue;
    const fs::path path = dir.path() / name;
    if (entry.kind == ModelEntry::kDirectory) {
      fs::create_directory(path);
    } else if (entry.kind == ModelEntry::kLink) {
      fs::remove(path);
      fs::create_symlink(entry.content, path);
    } else {
      dir.Write(name, entry.content);
    }
  }
}

// What is in `dir`; links as where they lead.
ModelFolder ReadFolder(const fs::path& dir) {
  ModelFolder folder;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).generic_string();
    if (entry.is_symlink())
      folder[name] = {ModelEntry::kLink, fs::read_symlink(entry.path()).string()};
    else if (entry.is_directory())
      folder[name] = {ModelEntry::kDirectory, ""};
    else
      folder[name] = {ModelEntry::kFile, ReadFile(entry.path())};
  }
  return folder;
}

// Windows tells names apart whatever the letter case of their ASCII
// letters; so does the comparison.
ModelFolder AsTheSystemSeesIt(const ModelFolder& folder,
                              const ModelRules& rules) {
  if (!rules.windows)
    return folder;
  ModelFolder folded;
  for (const auto& [name, entry] : folder)
    folded[ModelFoldCase(name)] = entry;
  return folded;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

// The names in `dir` in the order Windows' search returns them, as
// tests/list_names.exe lists them under Wine.
std::vector<std::string> WindowsOrder(const fs::path& dir) {
  const char* runner = getenv("PLIM_RUNNER");
  const char* lister = getenv("PLIM_LIST_NAMES");
  if (runner == nullptr || lister == nullptr)
    return {};
  const std::string command = "cd '" + dir.string() + "' && '" + runner +
                              "' '" + lister + "' 2>/dev/null";
  // Wine, now and then, under load, fails to start a program: once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FILE* listing = popen(command.c_str(), "r");
    if (listing == nullptr)
      continue;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, listing)) > 0;)
      text.append(buffer, n);
    if (pclose(listing) == 0)
      return SplitLines(text);
  }
  return {};
}

// Bytes as a C string shows them, the first 120 of them.
std::string Show(const std::string& bytes) {
  const size_t kShown = 120;
  std::string shown = "\"";
  for (size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n')
      shown += "\\n";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\t')
      shown += "\\t";
    else if (c == '"' || c == '\\')
      shown += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  shown += "\"";
  if (bytes.size() > kShown)
    shown += "... (" + std::to_string(bytes.size()) + " bytes)";
  return shown;
}

std::string ShowEntry(const ModelEntry& entry) {
  if (entry.kind == ModelEntry::kDirectory)
    return "(directory)";
  if (entry.kind == ModelEntry::kLink)
    return "-> " + entry.content;
  return Show(entry.content);
}

std::string ShowFolder(const ModelFolder& folder) {
  std::string shown;
  for (const auto& [name, entry] : folder)
    shown += "  " + name + ": " + ShowEntry(entry) + "\n";
  return shown;
}

std::string ShowCommand(const std::vector<std::string>& args) {
  std::string shown = "plim";
  for (const std::string& arg : args)
    shown += " '" + arg + "'";
  return shown;
}

std::string ShowAlternatives(const std::vector<std::string>& texts) {
  std::string shown;
  for (const std::string& text : texts)
    shown += (shown.empty() ? "" : " or ") + Show(text);
  return shown;
}

// Where the run and the model part; "" where they agree.
std::string Differences(const ModelOutcome& expected, const Outcome& got,
                        const ModelFolder& after, const ModelRules& rules) {
  std::string differences;
  const std::vector<std::string> lines = SplitLines(got.out);
  bool outAgrees = lines.size() == expected.out.size() &&
                   !got.out.empty() && got.out.back() == '\n';
  for (size_t i = 0; outAgrees && i < lines.size(); ++i) {
    const std::vector<std::string>& may = expected.out[i];
    outAgrees = std::find(may.begin(), may.end(), lines[i]) != may.end();
  }
  if (!outAgrees) {
    differences += "standard output expected:\n";
    for (const std::vector<std::string>& line : expected.out)
      differences += "  " + ShowAlternatives(line) + "\n";
    differences += "got:\n";
    for (const std::string& line : lines)
      differences += "  " + Show(line) + "\n";
  }
  if (std::find(expected.err.begin(), expected.err.end(), got.err) ==
      expected.err.end())
    differences += "standard error expected " +
                   ShowAlternatives(expected.err) + ", got " + Show(got.err) +
                   "\n";
  if (got.status != 0 || got.signal != 0)
    differences += "exit status " + std::to_string(got.status) +
                   ", signal " + std::to_string(got.signal) + "\n";
  const ModelFolder want = AsTheSystemSeesIt(expected.after, rules);
  const ModelFolder have = AsTheSystemSeesIt(after, rules);
  std::set<std::string> names;
  for (const auto& [name, entry] : want)
    names.insert(name);
  for (const auto& [name, entry] : have)
    names.insert(name);
  for (const std::string& name : names) {
    const auto wanted = want.find(name);
    const auto had = have.find(name);
    if (had == have.end()) {
      differences += name + " expected " + ShowEntry(wanted->second) +
                     ", but it is not there\n";
    } else if (wanted == want.end()) {
      differences += name + " is there, " + ShowEntry(had->second) +
                     ", but was not expected\n";
    } else if (wanted->second != had->second) {
      differences += name + " expected " + ShowEntry(wanted->second) +
                     ", got " + ShowEntry(had->second) + "\n";
    }
  }
  return differences;
}

// Runs plim over one random directory a few times, and says where a run
// parted from the model first; gives the number of runs.
size_t RunFolder(uint64_t seed, const ModelRules& rules, bool verbose,
                 std::string* report) {
  FolderMaker maker(seed, rules);
  TempDir dir;
  ModelFolder state = maker.Make();
  Apply(dir, {}, state);
  const size_t runs = maker.Runs();
  for (size_t run = 1; run <= runs; ++run) {
    if (run > 1) {
      const ModelFolder was = state;
      maker.Change(state);
      Apply(dir, was, state);
    }
    const ModelCommand command = maker.Command(state);
    const std::vector<std::string> args = maker.Arguments(command);
    std::vector<std::string> order;
    if (rules.windows) {
      order = WindowsOrder(dir.path());
      std::vector<std::string> names, listed = order;
      for (const auto& [name, entry] : state) {
        if (!InSubdirectory(name))
          names.push_back(name);
      }
      std::sort(listed.begin(), listed.end());
      if (listed != names) {
        *report = "seed " + std::to_string(seed) +
                  ": Windows' search did not list the directory\n";
        return run;
      }
    }
    const ModelOutcome expected = RunModel(state, command, rules, order);
    const Outcome got = RunPlim(dir.path(), args);
    const ModelFolder after = ReadFolder(dir.path());
    const std::string differences = Differences(expected, got, after, rules);
    const std::string story = "seed " + std::to_string(seed) + ", run " +
                              std::to_string(run) + " over the directory\n" +
                              ShowFolder(state) + ShowCommand(args) + "\n";
    if (verbose)
      printf("%sstandard output:\n%sstandard error:\n%s\n", story.c_str(),
             got.out.c_str(), got.err.c_str());
    if (!differences.empty()) {
      *report = story + differences;
      return run;
    }
    state = after;
  }
  return runs;
}

int FromEnvironment(const char* name, int otherwise) {
  const char* value = getenv(name);
  return value != nullptr ? atoi(value) : otherwise;
}

TEST(ModelTest, RandomRunsDoWhatTheDocumentsSay) {
  const ModelRules rules{IsWindows()};
  if (rules.windows && getenv("PLIM_LIST_NAMES") == nullptr)
    GTEST_SKIP() << "PLIM_LIST_NAMES names no program to list a directory";
  const char* replay = getenv("PLIM_MODEL_SEED");
  uint64_t first = 0;
  int folders = 1;
  if (replay != nullptr) {
    first = strtoull(replay, nullptr, 10);
  } else {
    first = std::random_device()();
    const bool emulated = getenv("PLIM_RUNNER") != nullptr;
    folders = FromEnvironment("PLIM_MODEL_FOLDERS",
                              emulated ? kFoldersEmulated : kFolders);
  }
  size_t runs = 0;
  int disagreed = 0;
  std::string reports;
  for (int i = 0; i < folders; ++i) {
    std::string report;
    runs += RunFolder(first + static_cast<uint64_t>(i), rules,
                      replay != nullptr, &report);
    if (report.empty())
      continue;
    // The first few in full: one more seldom says more.
    if (++disagreed <= FromEnvironment("PLIM_MODEL_REPORTS", 3))
      reports += report + "\n";
  }
  printf("%zu runs of plim over %d directories, seeds %llu to %llu\n", runs,
         folders, static_cast<unsigned long long>(first),
         static_cast<unsigned long long>(first + folders - 1));
  EXPECT_EQ(disagreed, 0)
      << reports << disagreed << " of " << folders
      << " directories parted from the model; replay one with "
         "PLIM_MODEL_SEED=<seed>";
}

// The model itself keeps the examples the README and the manual give, and
// those of the end-to-end tests, so that a disagreement is plim's.
TEST(ModelTest, TheModelKeepsTheDocumentsExamples) {
  struct Compaction {
    std::string text;
    bool keepTabs, dropEmpty;
    std::string compacted;
    int lines;
  };
  const std::string kSource = "  int\tx =   1; \t\r\n\r\n\tlast  line";
  const Compaction kCompactions[] = {
      // The README's samples/readme.txt.
      {"   Plim  squeezes   the\tsurplus   whitespace  \r\n\r\n\t\tout of"
       "    every line,\n   and keeps    a backup.   \n  \t  \n",
       false, false,
       "Plim squeezes the surplus whitespace\r\n\r\nout of every line,\r\n"
       "and keeps a backup.\r\n\r\n",
       5},
      {kSource, false, false, "int x = 1;\r\n\r\nlast line\r\n", 3},
      {kSource, false, true, "int x = 1;\r\nlast line\r\n", 3},
      {kSource, true, false, "int\tx = 1; \t\r\n\r\n\tlast line\r\n", 3},
      {kSource, true, true, "int\tx = 1; \t\r\n\tlast line\r\n", 3},
      {"x\ry\r\n\r\n z", false, false, "x\r\ny\r\n\r\nz\r\n", 4},
      {"", false, false, "", 0},
      {kUtf8Mark + "  hi  there\r\n\r\n" + kUtf8Mark + " x", false, true,
       kUtf8Mark + "hi there\r\n" + kUtf8Mark + " x\r\n", 3},
      {kUtf8Mark, false, true, kUtf8Mark, 0},
      {kUtf8Mark + " \t \r\n", false, true, kUtf8Mark, 1},
      {"a\fb \v \r", false, false, "a\fb \v\r\n", 1},
  };
  for (const Compaction& c : kCompactions) {
    int lines = -1;
    EXPECT_EQ(ModelCompact(c.text, c.keepTabs, c.dropEmpty, &lines),
              c.compacted)
        << Show(c.text);
    EXPECT_EQ(lines, c.lines) << Show(c.text);
  }

  const ModelRules posix{false}, windows{true};
  EXPECT_EQ(ModelBackupName("notes.txt"), "notes.BAK");
  EXPECT_EQ(ModelBackupName("a.b.txt"), "a.b.BAK");
  EXPECT_EQ(ModelBackupName("README"), "README.BAK");
  EXPECT_EQ(ModelBackupName(".profile"), ".BAK");
  EXPECT_TRUE(ModelIsOwnBackup("x.BAK", posix));
  EXPECT_FALSE(ModelIsOwnBackup("x.bak", posix));
  EXPECT_TRUE(ModelIsOwnBackup("x.bak", windows));
  EXPECT_TRUE(ModelIsBinary(std::string("a\0b", 3)));
  EXPECT_TRUE(ModelIsBinary("\xff\xfe" "a"));
  EXPECT_FALSE(ModelIsBinary("a\xff\xfe"));

  struct Match {
    std::string wildcard, name;
    bool posix, windows;
  };
  const Match kMatches[] = {
      {"*.txt", "notes.txt", true, true},
      {"*.txt", "Upper.TXT", false, true},
      {"*", ".profile", false, true},
      {".*", ".profile", true, true},
      {"*.*", "README", false, true},
      {"X.*", "x.bak", false, true},
      {"?.txt", ".txt", false, true},
      {"b?.txt", "b.txt", false, true},
      {"b?.txt", "b1.txt", true, true},
      {"*.", "README", false, true},
      {"*.", "a.txt", false, false},
      {"[a].txt", "a.txt", false, false},
      {"[a].txt", "[a].txt", true, true},
  };
  for (const Match& m : kMatches) {
    EXPECT_EQ(ModelMatches(m.wildcard, m.name, posix), m.posix)
        << m.wildcard << " " << m.name;
    EXPECT_EQ(ModelMatches(m.wildcard, m.name, windows), m.windows)
        << m.wildcard << " " << m.name;
  }

  // "a.txt after a.doc"; on Windows A.txt and a.doc share a backup too.
  ModelFolder folder = {{"a.doc", {ModelEntry::kFile, " doc "}},
                        {"a.txt", {ModelEntry::kFile, " txt "}},
                        {"A.txt", {ModelEntry::kFile, " upper "}}};
  ModelCommand command;
  command.wildcard = "*";
  const ModelOutcome onPosix = RunModel(folder, command, posix);
  EXPECT_EQ(onPosix.out,
            (std::vector<std::vector<std::string>>{
                {"Done: 1 line(s) total"},
                {"Done: 1 line(s) total"},
                {"Skip: a.txt - backup already made in this run"},
                {""},
                {"[i]: Processed 2 file(s) total."}}));
  EXPECT_EQ(onPosix.after.at("a.BAK").content, " doc ");
  EXPECT_EQ(onPosix.after.at("A.BAK").content, " upper ");
  folder.erase("a.txt");
  const ModelOutcome onWindows =
      RunModel(folder, command, windows, {"a.doc", "A.txt"});
  EXPECT_EQ(onWindows.out,
            (std::vector<std::vector<std::string>>{
                {"Done: 1 line(s) total"},
                {"Skip: A.txt - backup already made in this run"},
                {""},
                {"[i]: Processed 1 file(s) total."}}));
  EXPECT_EQ(onWindows.after.size(), 3u);
}

// An earlier run left zé.BAK, beside older backups of other files: a run
// over those files rewrites each of them and replaces its older backup.
// (Each was once passed over with "backup already made in this run", and
// none rewritten.)
TEST(ModelTest, OlderBackupsBesideAnEarlierRunsDoNotStopARun) {
  TempDir dir;
  dir.Write("zé.txt", " zé \n");
  const Outcome earlier = RunPlim(dir.path(), {"zé.txt"});
  ASSERT_EQ(earlier.out, Done(1) + Summary(1));
  Populate(dir, {{"b1.txt", " b1 \n"},
                 {"b2.txt", "b2\t\t2\n"},
                 {"b3.txt", "b3  \r\n"},
                 {"b1.BAK", "older 1"},
                 {"b2.BAK", "older 2"},
                 {"b3.BAK", "older 3"}});
  const Outcome run = RunPlim(dir.path(), {"b*.txt"});
  EXPECT_EQ(run.out, Done(1) + Done(1) + Done(1) + Summary(3));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(dir.path()), (Files{{"zé.txt", "zé\r\n"},
                                         {"zé.BAK", " zé \n"},
                                         {"b1.txt", "b1\r\n"},
                                         {"b2.txt", "b2 2\r\n"},
                                         {"b3.txt", "b3\r\n"},
                                         {"b1.BAK", " b1 \n"},
                                         {"b2.BAK", "b2\t\t2\n"},
                                         {"b3.BAK", "b3  \r\n"}}));
}

// A file that turns out binary only past its first chunk gives up the
// backup's name it claimed: the next file of the same base gets it.
TEST(ModelTest, AFileFoundBinaryLateLeavesItsBackupToTheNext) {
  TempDir dir;
  std::string late(200000, 'a');
  late[150000] = '\0';
  Populate(dir, {{"n", late}, {"n.BAK", "older"}, {"n.md", " n \n"}});
  const Outcome run = RunPlim(dir.path(), {"n*"});
  EXPECT_EQ(run.out, "Skip: n - binary file\n"
                     "Skip: n.BAK - file is its own backup\n" +
                         Done(1) + Summary(1));
  EXPECT_EQ(Snapshot(dir.path()),
            (Files{{"n", late}, {"n.BAK", " n \n"}, {"n.md", "n\r\n"}}));
}

}  // namespace

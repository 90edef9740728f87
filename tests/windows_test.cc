// What real Windows does and Wine shows: short names that match wildcards,
// files other programs hold open for a moment, ANSI code pages.

#include <locale.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plim_run.h"
#include "temp_dir.h"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// tests/hold_file.exe holding a file in `dir`, under the runner that runs
// plim.  Returns once the file is held.
class Holder {
 public:
  Holder(const TempDir& dir, const std::string& name,
         const std::string& releaseMs) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
      return;
    std::vector<std::string> command = {getenv("PLIM_RUNNER"),
                                        getenv("PLIM_HOLD_FILE"), name};
    if (!releaseMs.empty())
      command.push_back(releaseMs);
    std::vector<char*> argv;
    for (std::string& word : command)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 ||
          chdir(dir.path().c_str()) != 0)
        _exit(126);
      close(in[1]);
      close(out[0]);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    FILE* said = fdopen(out[0], "r");
    char line[64] = "";
    held_ = said != nullptr && fgets(line, sizeof line, said) != nullptr &&
            std::string(line).compare(0, 4, "held") == 0;
    if (said != nullptr)
      fclose(said);
  }
  ~Holder() { Release(); }

  bool held() const { return held_; }

  // Lets go of the file, if it still holds it, and waits for it to end.
  void Release() {
    if (input_ >= 0)
      close(input_);
    input_ = -1;
    if (pid_ > 0)
      waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool held_ = false;
};

// The attributes Windows gives `name` in `dir`, as tests/file_attributes.exe
// shows them after setting them to `set` (hexadecimal) when that is given;
// ~0 when it cannot.
unsigned long Attributes(const TempDir& dir, const std::string& name,
                         const std::string& set = "") {
  const std::string command = "cd '" + dir.path().string() + "' && '" +
                              getenv("PLIM_RUNNER") + "' '" +
                              getenv("PLIM_FILE_ATTRIBUTES") + "' '" + name +
                              "' " + set;
  FILE* said = popen(command.c_str(), "r");
  if (said == nullptr)
    return ~0ul;
  unsigned long attributes = ~0ul;
  if (fscanf(said, "%lx", &attributes) != 1)
    attributes = ~0ul;
  return pclose(said) == 0 ? attributes : ~0ul;
}

// Runs the build of plim that has no UTF-8 manifest in the locale
// `locale`, whatever the machine's locale is.  Wine takes the ANSI code
// page from the locale's language and country (LC_CTYPE): C.UTF-8 gives
// 1252, ja_JP.UTF-8 932.  The locale must be installed: without it Wine
// reads the names on disk as ASCII.
class AnsiPlim {
 public:
  explicit AnsiPlim(const char* locale = "C.UTF-8") : plim_(getenv("PLIM")) {
    const char* was = getenv("LC_ALL");
    if (was != nullptr)
      locale_ = was;
    setenv("PLIM", getenv("PLIM_ANSI"), 1);
    setenv("LC_ALL", locale, 1);
  }
  ~AnsiPlim() {
    setenv("PLIM", plim_.c_str(), 1);
    if (locale_.empty())
      unsetenv("LC_ALL");
    else
      setenv("LC_ALL", locale_.c_str(), 1);
  }

 private:
  std::string plim_;
  std::string locale_;
};

// Each file also has an 8.3 short name (NOTES~1.TXT, PAGE~1.HTM), which the
// search matches too: only the names the wildcard matches are rewritten.
TEST(WindowsTest, ShortNamesMatchNothing) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  const Files kOthers = {{"page.html", " p \n"},
                         {"notes.txt~", " n \n"},
                         {"a.txt1", " a \n"},
                         {"notes.BAK", "older"}};
  TempDir dir;
  Populate(dir, kOthers);
  Outcome run = RunPlim(dir.path(), {"*.htm"});
  EXPECT_EQ(run.out, Summary(0));
  EXPECT_EQ(Snapshot(dir.path()), kOthers);

  dir.Write("b.txt", " b \n");
  run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  EXPECT_EQ(run.err, "");
  Files expected = kOthers;
  expected["b.txt"] = "b\r\n";
  expected["b.BAK"] = " b \n";
  EXPECT_EQ(Snapshot(dir.path()), expected);
}

// Another program holds the older backup open for a moment: plim waits
// for it and makes the backup.  Held for longer than plim waits: the file
// is put back, the older backup left as it was.
TEST(WindowsTest, WaitsForAFileHeldForAMoment) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  const Files kFiles = {{"a.txt", " a \n"}, {"a.BAK", "older"}};
  {
    TempDir dir;
    Populate(dir, kFiles);
    Holder holder(dir, "a.BAK", "300");
    ASSERT_TRUE(holder.held());
    Outcome run = RunPlim(dir.path(), {"a.txt"});
    holder.Release();
    EXPECT_EQ(run.out, Done(1) + Summary(1));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Snapshot(dir.path()),
              (Files{{"a.txt", "a\r\n"}, {"a.BAK", " a \n"}}));
  }
  {
    TempDir dir;
    Populate(dir, kFiles);
    Holder holder(dir, "a.BAK", "");
    ASSERT_TRUE(holder.held());
    Outcome run = RunPlim(dir.path(), {"a.txt"});
    holder.Release();
    EXPECT_EQ(run.out, Summary(0));
    EXPECT_TRUE(StartsWith(run.err, "\a\nBackup File Error !\na.BAK: "))
        << run.err;
    EXPECT_EQ(Snapshot(dir.path()), kFiles);
  }
}

// Where the ANSI code page is not UTF-8, a wildcard it cannot hold is
// refused, not searched as best fit makes it ("??.txt"), and a name it
// cannot hold is passed over.
TEST(WindowsTest, WithoutUtf8NothingIsTakenForAnother) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  const std::string kNihon = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // 日本.txt
  const std::string kAMacron = "\xc4\x80.txt";                   // Ā.txt
  const Files kFiles = {
      {"ab.txt", " ab \n"}, {"A.txt", " A \n"}, {kNihon, " j \n"}};
  AnsiPlim ansi;
  for (const std::string& wildcard : {kNihon, kAMacron}) {
    SCOPED_TRACE(wildcard);
    TempDir dir;
    Populate(dir, kFiles);
    Outcome run = RunPlim(dir.path(), {wildcard});
    EXPECT_EQ(run.out, Summary(0));
    EXPECT_EQ(run.err,
              "\a\nWildcard has characters the ANSI code page lacks !\n");
    EXPECT_EQ(Snapshot(dir.path()), kFiles);
  }
  TempDir dir;
  Populate(dir, kFiles);
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(Lines(run.out), Lines(Done(1) + Done(1) +
                                  "Skip: ??.txt - name not in the ANSI code "
                                  "page\n" + Summary(2)));
  Files expected = kFiles;
  expected["ab.txt"] = "ab\r\n";
  expected["ab.BAK"] = " ab \n";
  expected["A.txt"] = "A\r\n";
  expected["A.BAK"] = " A \n";
  EXPECT_EQ(Snapshot(dir.path()), expected);
}

bool HasLocale(const char* name) {
  locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    return false;
  freelocale(locale);
  return true;
}

// Where the ANSI code page is a double-byte one (932 here), the second
// byte of a character may be '\' (U+8868, 0x95 0x5C) or an ASCII letter
// (U+30A2, 0x83 0x41): a wildcard with such a character finds its file,
// also in a directory of such a name, the backup is made beside it, and
// '?' stands for the whole character.
TEST(WindowsTest, DoubleByteCharactersStayWhole) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  if (!HasLocale("ja_JP.UTF-8"))
    GTEST_SKIP() << "needs the locale ja_JP.UTF-8 (Debian: locales-all)";
  const std::string kHyou = "\xe8\xa1\xa8";  // U+8868
  const std::string kA = "\xe3\x82\xa2";     // U+30A2
  const std::string kText = " a  b \n";
  const Files kFiles = {{kHyou + ".txt", kText},
                        {kA + ".txt", kText},
                        {"ab.txt", kText},
                        {kHyou + "/" + kHyou + ".txt", kText}};
  struct Case {
    std::string wildcard;
    std::vector<std::string> rewritten;  // without ".txt"
  };
  const Case kCases[] = {
      {kHyou + ".txt", {kHyou}},
      {"*" + kHyou + ".txt", {kHyou}},
      {kHyou + "/" + kHyou + ".txt", {kHyou + "/" + kHyou}},
      {kHyou + "/*", {kHyou + "/" + kHyou}},
      {"?.txt", {kHyou, kA}},
  };
  AnsiPlim ansi("ja_JP.UTF-8");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.wildcard);
    TempDir dir;
    Populate(dir, kFiles);
    Outcome run = RunPlim(dir.path(), {c.wildcard});
    std::string expected;
    Files after = kFiles;
    for (const std::string& base : c.rewritten) {
      expected += Done(1);
      after[base + ".txt"] = "a b\r\n";
      after[base + ".BAK"] = kText;
    }
    EXPECT_EQ(Lines(run.out),
              Lines(expected + Summary(static_cast<int>(c.rewritten.size()))));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Snapshot(dir.path()), after);
  }
}

// Windows opens `b.txt` for `b.txt.` (it drops a name's closing dots and
// blanks), and a device for a reserved name with an extension (`nul.txt`):
// such names are passed over, and the files of other names are rewritten
// as usual.
TEST(WindowsTest, NamesThatOpenSomethingElseArePassedOver) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  const Files kOdd = {{"b.txt.", " dot \n"},   {"c.txt ", " blank \n"},
                      {"nul.txt", " nul \n"}, {"con.txt", " con \n"},
                      {"com1.txt", " com \n"}, {"Aux.c", " aux \n"}};
  TempDir dir;
  Populate(dir, kOdd);
  dir.Write("b.txt", " b \n");
  Outcome run = RunPlim(dir.path(), {"*"});
  EXPECT_EQ(Lines(run.out),
            Lines(Done(1) +
                  "Skip: b.txt. - name Windows cannot open as typed\n"
                  "Skip: c.txt  - name Windows cannot open as typed\n"
                  "Skip: nul.txt - device\n"
                  "Skip: con.txt - device\n"
                  "Skip: com1.txt - device\n"
                  "Skip: Aux.c - device\n" +
                  Summary(1)));
  EXPECT_EQ(run.err, "");
  Files expected = kOdd;
  expected["b.txt"] = "b\r\n";
  expected["b.BAK"] = " b \n";
  EXPECT_EQ(Snapshot(dir.path()), expected);
}

// A hidden or system file's backup is an ordinary file, which dir and
// Explorer show; the file keeps its attributes.
TEST(WindowsTest, TheBackupOfAHiddenFileIsNotHidden) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  constexpr unsigned long kHidden = 0x2, kSystem = 0x4;
  for (unsigned long unseen : {kHidden, kSystem, kHidden | kSystem}) {
    SCOPED_TRACE(unseen);
    TempDir dir;
    dir.Write("a.txt", " a \n");
    char set[16];
    snprintf(set, sizeof set, "%lx", unseen);
    ASSERT_NE(Attributes(dir, "a.txt", set), ~0ul);
    ASSERT_EQ(Attributes(dir, "a.txt") & unseen, unseen)
        << "Wine keeps no attributes here";
    Outcome run = RunPlim(dir.path(), {"a.txt"});
    EXPECT_EQ(run.out, Done(1) + Summary(1));
    EXPECT_EQ(Snapshot(dir.path()),
              (Files{{"a.txt", "a\r\n"}, {"a.BAK", " a \n"}}));
    const unsigned long backup = Attributes(dir, "a.BAK");
    ASSERT_NE(backup, ~0ul);
    EXPECT_EQ(backup & (kHidden | kSystem), 0ul);
    EXPECT_EQ(Attributes(dir, "a.txt") & unseen, unseen);
  }
}

// A path that starts with \\?\ (taken as written) or \\.\ (the device
// namespace) is searched and its files rewritten as any other's: the '?'
// of the prefix is no wildcard, and no name in such a path is taken for a
// device; \\?\ opens even a name that ends in a dot.  A wildcard before
// the last part is refused still, and the command offered for a
// directory's files uses the one separator such a path knows.
TEST(WindowsTest, PathsInANamespaceWork) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  const Files kFiles = {{"a.txt", " a \n"},
                        {"b.txt", " b \n"},
                        {"nul.txt", " nul \n"},
                        {"e.txt.", " e \n"},
                        {"sub/c.txt", " c \n"}};
  struct Rewritten {
    std::string name;
    std::string backup;
  };
  const Rewritten kA = {"a.txt", "a.BAK"}, kB = {"b.txt", "b.BAK"},
                  kNul = {"nul.txt", "nul.BAK"}, kC = {"sub/c.txt", "sub/c.BAK"},
                  kE = {"e.txt.", "e.txt.BAK"};
  struct Case {
    std::string prefix;
    std::string rest;  // after the directory's path
    std::vector<Rewritten> rewritten;
    std::string err;  // with W for the wildcard
  };
  const Case kCases[] = {
      {"\\\\?\\", "\\*.txt", {kA, kB, kNul}, ""},
      {"\\\\?\\", "\\a.txt", {kA}, ""},
      {"\\\\?\\", "\\sub\\?.txt", {kC}, ""},
      {"\\\\?\\", "\\e*", {kE}, ""},
      {"\\\\.\\", "\\b.txt", {kB}, ""},
      {"\\\\.\\", "\\*.txt", {kA, kB, kNul}, ""},
      {"\\\\?\\", "\\s?b\\c.txt", {},
       "No file matches W (wildcards work only in the last part of a path)\n"},
      {"\\\\?\\", "\\sub", {},
       "No file matches W (a directory; to work on its files: plim "
       "\"W\\*\")\n"},
      {"\\\\?\\", "\\nosuch\\*.txt", {},
       "No file matches W (the directory D does not exist)\n"},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    Populate(dir, kFiles);
    std::string path = "Z:" + dir.path().string();
    for (char& ch : path) {
      if (ch == '/')
        ch = '\\';
    }
    const std::string wildcard = c.prefix + path + c.rest;
    SCOPED_TRACE(wildcard);
    Outcome run = RunPlim(dir.path(), {wildcard});
    std::string done;
    Files after = kFiles;
    for (const Rewritten& r : c.rewritten) {
      done += Done(1);
      const std::string& text = kFiles.at(r.name);
      after[r.name] = text.substr(1, text.size() - 3) + "\r\n";
      after[r.backup] = text;
    }
    EXPECT_EQ(Lines(run.out),
              Lines(done + Summary(static_cast<int>(c.rewritten.size()))));
    std::string err = c.err;
    for (size_t at = err.find('W'); at != std::string::npos;
         at = err.find('W', at + wildcard.size()))
      err.replace(at, 1, wildcard);
    // D for the directory: found by the words around it, which no
    // path here holds.
    const size_t named = err.find("directory D ");
    if (named != std::string::npos)
      err.replace(named + 10, 1, c.prefix + path + "\\nosuch");
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(Snapshot(dir.path()), after);
  }
}

}  // namespace

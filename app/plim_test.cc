/*
 * Checks ParseCommandLine against a table of argument lists, each giving the expected help and
 * version flags, the switches in force, the argument taken as the wildcard and the ignored ones.
 * Each case gets "plim" prepended as argv[0], so the indexes the parser returns point into the
 * same vector the test reads. Help and version cases stop after their flags, since the wildcard
 * and ignored indexes mean nothing then.
 */
#include "app/plim.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Case {
  std::vector<const char*> args;  // without the program name
  bool help;
  bool version;
  bool keepTabs;
  bool removeEmpty;
  // The argument expected at command.wildcard; left empty for help and version cases, which never
  // check it.
  std::string wildcard;
  // Expected ignored arguments in order; defaulting to none lets most cases leave it out.
  std::vector<std::string> ignored = {};
};

TEST(ParseCommandLineTest, FollowsTheArgumentRules) {
  // With "*.txt +t -e", argc is 4, so "+t" counts in argument 2 while "-e" is not checked in
  // argument 3; the wildcard index becomes 1 + 1 = 2 ("+t"), and "-e", being last, is ignored
  // rather than a switch.
  const Case kCases[] = {
      {{}, true, false, false, false, ""},
      {{"a", "b", "c", "d"}, true, false, false, false, ""},
      {{"?"}, true, false, false, false, ""},
      {{"/?"}, true, false, false, false, ""},
      {{"-?"}, true, false, false, false, ""},
      {{"/h"}, true, false, false, false, ""},
      {{"-H"}, true, false, false, false, ""},
      {{"/H"}, true, false, false, false, ""},
      {{"--help"}, true, false, false, false, ""},
      {{"--version"}, false, true, false, false, ""},
      // --version only counts alone and exactly.
      {{"--VERSION"}, false, false, false, false, "--VERSION"},
      {{"-e", "--version"}, false, false, false, true, "--version"},
      // Help words only count alone, and "?" only exactly.
      {{"-e", "/?"}, false, false, false, true, "/?"},
      {{"--HELP"}, false, false, false, false, "--HELP"},
      // One argument is always the wildcard.
      {{"+t"}, false, false, false, false, "+t"},
      {{"-e"}, false, false, false, false, "-e"},
      {{"*.txt"}, false, false, false, false, "*.txt"},
      {{"+t", "*.txt"}, false, false, true, false, "*.txt"},
      {{"+T", "*.txt"}, false, false, true, false, "*.txt"},
      {{"-E", "*.txt"}, false, false, false, true, "*.txt"},
      {{"-e", "+t", "*.txt"}, false, false, true, true, "*.txt"},
      {{"+t", "-e", "*.txt"}, false, false, true, true, "*.txt"},
      // A switch after the wildcard is in force and also taken as it.
      {{"*.txt", "+t", "-e"}, false, false, true, false, "+t", {"*.txt", "-e"}},
      {{"*.txt", "-e", "+t"}, false, false, false, true, "-e", {"*.txt", "+t"}},
      {{"+t", "+t", "*.txt"}, false, false, true, false, "+t", {"*.txt"}},
      // With two arguments only the first can be a switch.
      {{"*.txt", "-e"}, false, false, false, false, "*.txt", {"-e"}},
      {{"*.txt", "x", "y"}, false, false, false, false, "*.txt", {"x", "y"}},
      // A shell's expansion of an unquoted wildcard.
      {{"a.txt", "b.txt"}, false, false, false, false, "a.txt", {"b.txt"}},
      {{"-e", "a.txt", "b.txt"}, false, false, false, true, "a.txt", {"b.txt"}},
  };
  for (const Case& c : kCases) {
    std::vector<const char*> argv = {"plim"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const char* arg : c.args)
      label += std::string(" ") + arg;
    SCOPED_TRACE("plim" + label);

    CommandLine command = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.help, c.help);
    EXPECT_EQ(command.version, c.version);
    // tooMany is expected exactly when more than three arguments follow the program name.
    EXPECT_EQ(command.tooMany, c.args.size() > 3);
    if (c.help || c.version)
      continue;
    EXPECT_EQ(command.keepTabs, c.keepTabs);
    EXPECT_EQ(command.removeEmpty, c.removeEmpty);
    // Bounds the index before argv is read with it; a failure ends the whole test, not just this
    // case.
    ASSERT_GT(command.wildcard, 0);
    ASSERT_LT(command.wildcard, static_cast<int>(argv.size()));
    EXPECT_EQ(argv[command.wildcard], c.wildcard);
    std::vector<std::string> ignored;
    for (int i : command.ignored)
      ignored.push_back(argv[i]);
    EXPECT_EQ(ignored, c.ignored);
  }
}

}  // namespace

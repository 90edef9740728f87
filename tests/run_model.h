// What a complete run of plim does to one directory, worked out in the
// plainest way from what the README and the manual promise: list the
// directory, match the wildcard, take the matches in order, decide for each
// file, compact its lines, name its backup, count.  The end-to-end model
// test holds the real program to it.  It knows nothing of batches, copies
// or failures: only runs that end normally.
#ifndef PLIM_TESTS_RUN_MODEL_H_
#define PLIM_TESTS_RUN_MODEL_H_

#include <map>
#include <string>
#include <vector>

struct ModelEntry {
  enum Kind { kFile, kDirectory, kLink };
  Kind kind = kFile;
  std::string content;  // a file's bytes, or where a link leads

  bool operator==(const ModelEntry& other) const {
    return kind == other.kind && content == other.content;
  }
  bool operator!=(const ModelEntry& other) const { return !(*this == other); }
};

// A directory's entries by their path inside it ("sub/a.txt" for one in a
// subdirectory).
using ModelFolder = std::map<std::string, ModelEntry>;

struct ModelCommand {
  bool keepTabs = false;   // +t
  bool dropEmpty = false;  // -e
  std::string wildcard;    // a name in the current directory, no path
};

// What plim should say and leave.  Where the documents leave the choice
// open (which of two reasons a file passed over for both is named by), a
// line has each text it may be; `err` lists each whole standard error it
// may be.
struct ModelOutcome {
  std::vector<std::vector<std::string>> out;  // standard output's lines
  std::vector<std::string> err;
  ModelFolder after;
};

// The rules of one system: POSIX, or Windows (letter case of ASCII letters
// ignored, Windows' wildcards).
struct ModelRules {
  bool windows = false;
};

bool ModelMatches(const std::string& wildcard, const std::string& name,
                  const ModelRules& rules);
// Whether the documents leave open if `wildcard` matches `name`, with or
// without regard to letter case: a `?` that would stand for one character
// of a name in UTF-8 of more than one byte ("any one character", of a name
// that POSIX takes for bytes).
bool ModelMatchIsOpen(const std::string& wildcard, const std::string& name,
                      const ModelRules& rules);
std::string ModelBackupName(const std::string& name);
bool ModelIsOwnBackup(const std::string& name, const ModelRules& rules);
bool ModelIsBinary(const std::string& content);
// The file's text after compaction; `lines` gets the number of lines read.
std::string ModelCompact(const std::string& content, bool keepTabs,
                         bool dropEmpty, int* lines);
// A name with its ASCII letters in lower case: how Windows tells names
// apart.
std::string ModelFoldCase(const std::string& name);

// A run of `command` in `before`.  `order` lists the directory's names in
// the order the search meets them; empty for the byte order of their names.
ModelOutcome RunModel(const ModelFolder& before, const ModelCommand& command,
                      const ModelRules& rules,
                      const std::vector<std::string>& order = {});

#endif  // PLIM_TESTS_RUN_MODEL_H_

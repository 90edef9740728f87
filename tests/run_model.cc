#include "run_model.h"

#include <algorithm>
#include <set>

namespace {

const std::string kUtf8Mark = "\xef\xbb\xbf";

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes of the UTF-8 character that starts with `lead`.
size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xf0)
    return 4;
  if (lead >= 0xe0)
    return 3;
  if (lead >= 0xc0)
    return 2;
  return 1;
}

// How a wildcard is read: on Windows letter case is ignored and a `?`
// before a dot or at the end may stand for nothing.  Whether `?` stands for
// one character or one byte of a name in UTF-8 the documents leave open;
// so does whether a search that a `?` standing for nothing would match
// finds the name, which Windows' search does and Wine's does not.
struct Reading {
  bool windows = false;
  bool foldCase = false;
  bool questionIsByte = false;
  bool questionMayBeNothing = false;
};

// `*` any run of characters, `?` any one.
bool MatchesFrom(const std::string& wildcard, size_t w,
                 const std::string& name, size_t n, const Reading& reading) {
  if (w == wildcard.size())
    return n == name.size();
  const char c = wildcard[w];
  if (c == '*') {
    for (size_t rest = n; rest <= name.size(); ++rest) {
      if (MatchesFrom(wildcard, w + 1, name, rest, reading))
        return true;
    }
    return false;
  }
  if (c == '?') {
    const bool beforeDotOrEnd =
        w + 1 == wildcard.size() || wildcard[w + 1] == '.';
    if (reading.questionMayBeNothing && beforeDotOrEnd &&
        MatchesFrom(wildcard, w + 1, name, n, reading))
      return true;
    if (n == name.size())
      return false;
    const size_t length =
        reading.questionIsByte
            ? 1
            : std::min(CharacterLength(static_cast<unsigned char>(name[n])),
                       name.size() - n);
    return MatchesFrom(wildcard, w + 1, name, n + length, reading);
  }
  if (n == name.size())
    return false;
  const bool same =
      reading.foldCase ? FoldAscii(c) == FoldAscii(name[n]) : c == name[n];
  return same && MatchesFrom(wildcard, w + 1, name, n + 1, reading);
}

bool Matches(const std::string& wildcard, const std::string& name,
             const Reading& reading) {
  if (!reading.windows) {
    // A leading dot is matched only by a wildcard that starts with one.
    if (!name.empty() && name[0] == '.' &&
        (wildcard.empty() || wildcard[0] != '.'))
      return false;
    return MatchesFrom(wildcard, 0, name, 0, reading);
  }
  if (wildcard == "*.*")
    return true;
  if (!wildcard.empty() && wildcard.back() == '.') {
    // Names without an extension.
    return name.find('.') == std::string::npos &&
           MatchesFrom(wildcard.substr(0, wildcard.size() - 1), 0, name, 0,
                       reading);
  }
  return MatchesFrom(wildcard, 0, name, 0, reading);
}

Reading ReadingOf(const ModelRules& rules) {
  Reading reading;
  reading.windows = rules.windows;
  reading.foldCase = rules.windows;
  reading.questionMayBeNothing = rules.windows;
  return reading;
}

bool IsBlank(char c) { return c == ' '; }

// One line's text (without its line end) compacted.
std::string Squeeze(const std::string& line, bool keepTabs) {
  std::string squeezed;
  bool pendingBlank = false;
  for (char c : line) {
    if (c == '\t' && !keepTabs)
      c = ' ';
    if (IsBlank(c)) {
      pendingBlank = !squeezed.empty();
      continue;
    }
    if (pendingBlank)
      squeezed += ' ';
    pendingBlank = false;
    squeezed += c;
  }
  return squeezed;
}

std::string Key(const std::string& name, const ModelRules& rules) {
  return rules.windows ? ModelFoldCase(name) : name;
}

// Puts `entry` under `name`, in place of an entry whose name the system
// takes for the same.
void Put(ModelFolder& folder, const std::string& name, const ModelEntry& entry,
         const ModelRules& rules) {
  for (auto it = folder.begin(); it != folder.end(); ++it) {
    if (Key(it->first, rules) == Key(name, rules)) {
      folder.erase(it);
      break;
    }
  }
  folder[name] = entry;
}

bool InSubdirectory(const std::string& name) {
  return name.find('/') != std::string::npos;
}

// The note after "No file matches W" on POSIX, naming the first of the
// names that the wildcard would match but for letter case; "" when there
// is none.
std::string CaseNote(const std::vector<std::string>& names,
                     const std::string& wildcard) {
  std::vector<std::string> differing;
  Reading caseless;
  caseless.foldCase = true;
  for (const std::string& name : names) {
    if (Matches(wildcard, name, caseless))
      differing.push_back(name);
  }
  if (differing.empty())
    return "";
  if (differing.size() == 1)
    return " (letter case matters: " + differing[0] +
           " differs only in case)";
  return " (letter case matters: " + differing[0] + " and " +
         std::to_string(differing.size() - 1) + " more differ only in case)";
}

}  // namespace

bool ModelMatches(const std::string& wildcard, const std::string& name,
                  const ModelRules& rules) {
  return Matches(wildcard, name, ReadingOf(rules));
}

bool ModelMatchIsOpen(const std::string& wildcard, const std::string& name,
                      const ModelRules& rules) {
  Reading byByte = ReadingOf(rules);
  byByte.questionIsByte = true;
  Reading byByteCaseless = byByte;
  byByteCaseless.foldCase = true;
  Reading caseless = ReadingOf(rules);
  caseless.foldCase = true;
  Reading questionAlwaysOne = ReadingOf(rules);
  questionAlwaysOne.questionMayBeNothing = false;
  return Matches(wildcard, name, ReadingOf(rules)) !=
             Matches(wildcard, name, byByte) ||
         Matches(wildcard, name, caseless) !=
             Matches(wildcard, name, byByteCaseless) ||
         Matches(wildcard, name, ReadingOf(rules)) !=
             Matches(wildcard, name, questionAlwaysOne);
}

std::string ModelBackupName(const std::string& name) {
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".BAK";
}

bool ModelIsOwnBackup(const std::string& name, const ModelRules& rules) {
  return Key(ModelBackupName(name), rules) == Key(name, rules);
}

bool ModelIsBinary(const std::string& content) {
  if (content.find('\0') != std::string::npos)
    return true;
  return content.compare(0, 2, "\xff\xfe") == 0 ||
         content.compare(0, 2, "\xfe\xff") == 0;
}

std::string ModelCompact(const std::string& content, bool keepTabs,
                         bool dropEmpty, int* lines) {
  std::string out;
  size_t at = 0;
  if (content.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0) {
    out = kUtf8Mark;
    at = kUtf8Mark.size();
  }
  *lines = 0;
  while (at < content.size()) {
    size_t end = content.find_first_of("\r\n", at);
    size_t next;
    if (end == std::string::npos) {
      end = next = content.size();  // the last line needs no line end
    } else if (content[end] == '\r' && end + 1 < content.size() &&
               content[end + 1] == '\n') {
      next = end + 2;
    } else {
      next = end + 1;
    }
    ++*lines;
    const std::string line = Squeeze(content.substr(at, end - at), keepTabs);
    if (!(dropEmpty && line.empty()))
      out += line + "\r\n";
    at = next;
  }
  return out;
}

std::string ModelFoldCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    c = FoldAscii(c);
  return folded;
}

ModelOutcome RunModel(const ModelFolder& before, const ModelCommand& command,
                      const ModelRules& rules,
                      const std::vector<std::string>& order) {
  std::vector<std::string> names = order;
  if (names.empty()) {
    for (const auto& [name, entry] : before) {
      if (!InSubdirectory(name))
        names.push_back(name);  // a std::map keeps the byte order
    }
  }

  ModelOutcome outcome;
  outcome.after = before;
  std::set<std::string> backupsMade;
  int rewritten = 0;
  bool regularMatched = false;
  bool linkMatched = false;
  for (const std::string& name : names) {
    if (!ModelMatches(command.wildcard, name, rules))
      continue;
    const ModelEntry& entry = before.at(name);
    if (entry.kind == ModelEntry::kDirectory)
      continue;
    if (entry.kind == ModelEntry::kLink) {
      // A link is what it leads to: one that leads nowhere is no match.
      const auto target = before.find(entry.content);
      if (target == before.end() || target->second.kind != ModelEntry::kFile)
        continue;
      linkMatched = true;
      outcome.out.push_back({"Skip: " + name + " - symbolic link"});
      continue;
    }
    regularMatched = true;
    const std::string backup = ModelBackupName(name);
    std::vector<std::string> reasons;
    if (ModelIsOwnBackup(name, rules))
      reasons.push_back("file is its own backup");
    if (ModelIsBinary(entry.content))
      reasons.push_back("binary file");
    if (backupsMade.count(Key(backup, rules)) != 0)
      reasons.push_back("backup already made in this run");
    if (!reasons.empty()) {
      std::vector<std::string> line;
      for (const std::string& reason : reasons)
        line.push_back("Skip: " + name + " - " + reason);
      outcome.out.push_back(line);
      continue;
    }
    int lines = 0;
    outcome.after[name].content = ModelCompact(
        entry.content, command.keepTabs, command.dropEmpty, &lines);
    Put(outcome.after, backup, entry, rules);
    backupsMade.insert(Key(backup, rules));
    ++rewritten;
    outcome.out.push_back(
        {"Done: " + std::to_string(lines) + " line(s) total"});
  }
  outcome.out.push_back({""});
  outcome.out.push_back(
      {"[i]: Processed " + std::to_string(rewritten) + " file(s) total."});

  if (regularMatched) {
    outcome.err = {""};
    return outcome;
  }
  // "No regular file matched": where only a link did, the documents do not
  // say whether the run says so too.
  std::set<std::string> said;
  const std::string message = "No file matches " + command.wildcard;
  if (rules.windows) {
    said.insert(message + "\n");
  } else {
    // Whether the note counts links and directories as well as files the
    // documents leave open ("the names of files").
    for (const bool links : {false, true}) {
      for (const bool directories : {false, true}) {
        std::vector<std::string> counted;
        for (const std::string& name : names) {
          const ModelEntry::Kind kind = before.at(name).kind;
          if (kind == ModelEntry::kFile ||
              (links && kind == ModelEntry::kLink) ||
              (directories && kind == ModelEntry::kDirectory))
            counted.push_back(name);
        }
        std::sort(counted.begin(), counted.end());
        said.insert(message + CaseNote(counted, command.wildcard) + "\n");
      }
    }
  }
  if (linkMatched)
    said.insert("");
  outcome.err.assign(said.begin(), said.end());
  return outcome;
}

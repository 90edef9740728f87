#include "long_name.h"

#include <cstring>

namespace {

// The longest pattern and name matched; longer ones never match.
constexpr size_t kLongest = 260;

// Where each character of a text starts, a double-byte character taking
// its two bytes whole, and where the text ends.
struct Characters {
  size_t start[kLongest + 1];
  size_t count = 0;

  Characters(const char* text, size_t length, LeadByteTest isLeadByte) {
    for (size_t at = 0; at < length; ++count) {
      start[count] = at;
      // A lead byte at the very end stands for itself.
      at += isLeadByte(text[at]) && at + 1 < length ? 2 : 1;
    }
    start[count] = length;
  }

  size_t Size(size_t i) const { return start[i + 1] - start[i]; }
};

// What each pattern character stands for once read as MS-DOS reads it.
enum class Token { kChar, kStar, kQuestion, kDot, kStarBeforeDot };

// The character `i` of `text` when it is the single byte `c`.
bool Is(const char* text, const Characters& chars, size_t i, char c) {
  return i < chars.count && chars.Size(i) == 1 && text[chars.start[i]] == c;
}

Token TokenAt(const char* pattern, const Characters& chars, size_t i) {
  if (chars.Size(i) != 1)
    return Token::kChar;
  switch (pattern[chars.start[i]]) {
    case '*':
      return Is(pattern, chars, i + 1, '.') ? Token::kStarBeforeDot
                                            : Token::kStar;
    case '?':
      return Token::kQuestion;
    case '.':
      return i + 1 == chars.count || Is(pattern, chars, i + 1, '*') ||
                     Is(pattern, chars, i + 1, '?')
                 ? Token::kDot
                 : Token::kChar;
    default:
      return Token::kChar;
  }
}

char Fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Letter case counts only for a character of one byte: the second byte of
// a double-byte one may look like a letter without being one.
bool SameCharacter(const char* a, size_t aSize, const char* b, size_t bSize) {
  if (aSize != bSize)
    return false;
  return aSize == 1 ? Fold(*a) == Fold(*b) : memcmp(a, b, aSize) == 0;
}

}  // namespace

bool WindowsWildcardMatch(const char* pattern, const char* name,
                          LeadByteTest isLeadByte) {
  const size_t patternLength = strlen(pattern);
  const size_t nameLength = strlen(name);
  if (patternLength > kLongest || nameLength > kLongest)
    return false;
  const Characters p(pattern, patternLength, isLeadByte);
  const Characters s(name, nameLength, isLeadByte);
  const size_t m = p.count;
  const size_t n = s.count;
  size_t finalDot = n;
  for (size_t j = 0; j < n; ++j) {
    if (Is(name, s, j, '.'))
      finalDot = j;
  }
  // row[j]: the pattern from character i on matches the name from character
  // j on; `next` is the row of character i + 1.  Built from the pattern's
  // end, so no '*' ever makes this backtrack.
  bool next[kLongest + 1];
  bool row[kLongest + 1];
  for (size_t j = 0; j <= n; ++j)
    next[j] = j == n;
  for (size_t i = m; i-- > 0;) {
    const Token token = TokenAt(pattern, p, i);
    for (size_t j = n + 1; j-- > 0;) {
      const bool more = j < n;
      switch (token) {
        case Token::kChar:
          row[j] = more &&
                   SameCharacter(pattern + p.start[i], p.Size(i),
                                 name + s.start[j], s.Size(j)) &&
                   next[j + 1];
          break;
        case Token::kStar:
          row[j] = next[j] || (more && row[j + 1]);
          break;
        case Token::kStarBeforeDot:
          row[j] = next[j] || (more && j != finalDot && row[j + 1]);
          break;
        case Token::kQuestion:
          // At a dot or the end, this '?' and those after it stand for
          // nothing.
          row[j] = more && !Is(name, s, j, '.') ? next[j + 1] : next[j];
          break;
        case Token::kDot:
          row[j] = more ? Is(name, s, j, '.') && next[j + 1] : next[j];
          break;
      }
    }
    memcpy(next, row, sizeof next);
  }
  return next[0];
}

const char* LastPart(const char* path, LeadByteTest isLeadByte) {
  const char* last = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (isLeadByte(*p) && p[1] != '\0')
      ++p;  // its second byte is no separator
    else if (*p == '\\' || *p == '/' || *p == ':')
      last = p + 1;
  }
  return last;
}

#include "long_name.h"

#include <cstring>

namespace {

// The longest pattern and name matched; longer ones never match.
constexpr size_t kLongest = 260;

// What each pattern character stands for once read as MS-DOS reads it.
enum class Token { kChar, kStar, kQuestion, kDot, kStarBeforeDot };

Token TokenAt(const char* pattern, size_t i) {
  const char next = pattern[i + 1];
  switch (pattern[i]) {
    case '*':
      return next == '.' ? Token::kStarBeforeDot : Token::kStar;
    case '?':
      return Token::kQuestion;
    case '.':
      return next == '\0' || next == '*' || next == '?' ? Token::kDot
                                                        : Token::kChar;
    default:
      return Token::kChar;
  }
}

char Fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool WindowsWildcardMatch(const char* pattern, const char* name) {
  const size_t m = strlen(pattern);
  const size_t n = strlen(name);
  if (m > kLongest || n > kLongest)
    return false;
  const char* lastDot = strrchr(name, '.');
  const size_t finalDot =
      lastDot != nullptr ? static_cast<size_t>(lastDot - name) : n;
  // row[j]: the pattern from character i on matches the name from character
  // j on; `next` is the row of character i + 1.  Built from the pattern's
  // end, so no '*' ever makes this backtrack.
  bool next[kLongest + 1];
  bool row[kLongest + 1];
  for (size_t j = 0; j <= n; ++j)
    next[j] = j == n;
  for (size_t i = m; i-- > 0;) {
    const Token token = TokenAt(pattern, i);
    for (size_t j = n + 1; j-- > 0;) {
      const bool more = j < n;
      switch (token) {
        case Token::kChar:
          row[j] = more && Fold(name[j]) == Fold(pattern[i]) && next[j + 1];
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
          row[j] = more && name[j] != '.' ? next[j + 1] : next[j];
          break;
        case Token::kDot:
          row[j] = more ? name[j] == '.' && next[j + 1] : next[j];
          break;
      }
    }
    memcpy(next, row, sizeof next);
  }
  return next[0];
}

#include "compact/compact.h"

bool g_expandTabs = true;
bool g_removeEmpty = false;

std::string CompactLine(std::string_view line) {
  std::string text(line.substr(0, line.find_first_of("\r\n")));
  if (g_expandTabs) {
    for (char& c : text) {
      if (c == '\t')
        c = ' ';
    }
  }
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return std::string();
  size_t last = text.find_last_not_of(' ');
  std::string compacted;
  for (size_t i = first; i <= last; ++i) {
    if (text[i] != ' ' || text[i - 1] != ' ')
      compacted += text[i];
  }
  return compacted;
}

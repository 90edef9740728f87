#include "interrupts.h"

#include <cstdio>
#include <random>

namespace fs = std::filesystem;

const BigText& Big() {
  static const BigText big = [] {
    BigText b;
    std::mt19937 random(7);
    const std::string kWords[] = {"alpha", "be", "gamma", "d"};
    while (b.text.size() < 32 * 1024 * 1024) {
      b.text += "  ";
      int words = static_cast<int>(random() % 12);
      for (int i = 0; i < words; ++i) {
        b.text += kWords[random() % 4];
        b.text += i + 1 < words ? "   " : " \t";
      }
      b.text += "\n";
    }
    // The compacted text follows from the line rules: each line's words
    // with single blanks.
    size_t at = 0;
    while (at < b.text.size()) {
      size_t end = b.text.find('\n', at);
      std::string line;
      for (size_t i = at; i < end;) {
        while (i < end && (b.text[i] == ' ' || b.text[i] == '\t'))
          ++i;
        size_t word = i;
        while (i < end && b.text[i] != ' ' && b.text[i] != '\t')
          ++i;
        if (i > word)
          line += (line.empty() ? "" : " ") + b.text.substr(word, i - word);
      }
      b.compacted += line + "\r\n";
      at = end + 1;
    }
    return b;
  }();
  return big;
}

bool HasTemporaryCopy(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".plim-") != std::string::npos)
      return true;
  }
  return false;
}

std::string Head(const fs::path& file, size_t size) {
  std::string head(size, '\0');
  FILE* stream = fopen(file.c_str(), "rb");
  size_t n = stream != nullptr ? fread(head.data(), 1, size, stream) : 0;
  if (stream != nullptr)
    fclose(stream);
  head.resize(n);
  return head;
}


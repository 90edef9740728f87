/*
 * Builds the texts a walk uses and records what each file should become.
 */
#include "text_files.h"

#include "compaction.h"

std::string Repeat(const std::string& line, size_t size) {
  std::string text;
  while (text.size() < size)
    text += line;
  return text;
}

std::string LateNul() {
  std::string text = Repeat("  word   word\t \n", kPastAChunk);
  // The 16-byte line repeats to exactly 132000 bytes, so the NUL sits at 131900, past the first
  // 131072-byte chunk.
  text[kPastAChunk - 100] = '\0';
  return text;
}

TextFile MakeTextFile(const std::string& name, const std::string& text,
                      const std::string& backup, const char* older,
                      const std::string& leftover, const std::string& link) {
  // A text holding a NUL is expected back unchanged, since its original is restored.
  const bool binary = text.find('\0') != std::string::npos;
  return TextFile{name,
                  text,
                  backup,
                  older,
                  leftover,
                  link,
                  binary ? text : CompactByLines(text, true, false).text,
                  binary};
}

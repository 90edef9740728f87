// The texts and files that the walks over every step of a run are made of.
#ifndef PLIM_TESTS_TEXT_FILES_H_
#define PLIM_TESTS_TEXT_FILES_H_

#include <cstddef>
#include <string>

// `line` over and over, to `size` bytes or just past.
std::string Repeat(const std::string& line, size_t size);

// Bytes just past the first chunk of 128 KiB that plim reads at once.
constexpr size_t kPastAChunk = 132000;

// Text just past a chunk with a NUL byte near its end: plim finds it
// binary only once it has begun to write it over.
std::string LateNul();

// A file of a walk, and what it becomes.
struct TextFile {
  std::string name;
  std::string text;
  std::string backup;     // its backup's name
  const char* older;      // what that held before, or null
  std::string leftover;   // a copy an earlier run left cut short, or ""
  std::string link;       // another name of the file, not matched, or ""
  std::string compacted;  // what the text becomes
  bool binary;            // found to be binary only while it is rewritten
};

TextFile MakeTextFile(const std::string& name, const std::string& text,
                      const std::string& backup, const char* older = nullptr,
                      const std::string& leftover = "",
                      const std::string& link = "");

#endif  // PLIM_TESTS_TEXT_FILES_H_

/*
 * Points descriptors 1 and 2 at one file in a scratch directory, keeping copies of the originals.
 * Take restores them and reads the file, while SoFar reads it without restoring. Each switch or
 * read flushes first, so buffered text lands on the right side.
 */
#include "output_capture.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define open _open
#else
#include <unistd.h>
#endif

#include <cstdio>

#include "platform.h"

OutputCapture::OutputCapture() {
  FlushSaid();
  fflush(stdout);
  fflush(stderr);
  savedOut_ = dup(1);
  savedErr_ = dup(2);
  const std::string path = dir_.Path("output");
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file >= 0) {
    dup2(file, 1);
    dup2(file, 2);
    close(file);
  }
}

OutputCapture::~OutputCapture() { Take(); }

std::string OutputCapture::Take() {
  // savedOut_ is -1 after the first Take, so a later Take or the destructor's gives an empty
  // string.
  if (savedOut_ < 0)
    return std::string();
  FlushSaid();
  fflush(stdout);
  fflush(stderr);
  dup2(savedOut_, 1);
  dup2(savedErr_, 2);
  close(savedOut_);
  close(savedErr_);
  savedOut_ = savedErr_ = -1;
  return Read();
}

std::string OutputCapture::SoFar() {
  FlushSaid();
  fflush(stdout);
  fflush(stderr);
  return Read();
}

std::string OutputCapture::Read() const {
  // Windows' streams are in text mode: lines end in CR LF there.
  std::string text = dir_.Read("output");
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows, so "a\r\nb\r" becomes "a\nb\r".
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      plain += text[i];
  }
  return plain;
}

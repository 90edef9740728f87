// Takes what this process writes on standard output and standard error,
// both into one file in the order written, for as long as it lives.
#ifndef PLIM_TESTS_OUTPUT_CAPTURE_H_
#define PLIM_TESTS_OUTPUT_CAPTURE_H_

#include <string>

#include "temp_dir.h"

class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Puts the streams back and gives what was written meanwhile, its lines
  // ended by LF.
  std::string Take();
  // What was written so far, the streams staying taken.
  std::string SoFar();

 private:
  std::string Read() const;

  TempDir dir_;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

#endif  // PLIM_TESTS_OUTPUT_CAPTURE_H_

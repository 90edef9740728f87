// Two ways to compact a whole text, for tests and the fuzzer to compare: a
// StreamCompactor fed in pieces, and the plain line rules line by line.
#ifndef PLIM_TESTS_COMPACTION_H_
#define PLIM_TESTS_COMPACTION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compact/compactor.h"

struct Compaction {
  std::string text;
  int64_t lines = 0;
  bool operator==(const Compaction& other) const {
    return text == other.text && lines == other.lines;
  }
};

// Runs a StreamCompactor with `kernel` over `input` cut into pieces of the
// given sizes, the last one repeated until the input is used up.  Fills
// each output buffer with junk first, so bytes a kernel fails to write show.
Compaction CompactInPieces(CompactKernel kernel, const std::string& input,
                           const std::vector<size_t>& pieces, bool expandTabs,
                           bool removeEmpty);

// Splits `input` into lines (LF, CR LF or a lone CR ends one) and compacts
// each with CompactLine; a UTF-8 byte-order mark that starts `input` is
// kept as it is, ahead of the lines.
Compaction CompactByLines(const std::string& input, bool expandTabs,
                          bool removeEmpty);

#endif  // PLIM_TESTS_COMPACTION_H_

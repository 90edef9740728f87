// libFuzzer target: every kernel this CPU can run, fed the input in pieces,
// must write what the plain line rules write.
//
// The first byte picks the switches, the second the piece sizes; the rest
// is the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compact/kernels/dispatch.h"
#include "compaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const bool expandTabs = data[0] & 1;
  const bool removeEmpty = data[0] & 2;
  uint32_t seed = data[1];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<size_t> pieces;
  for (size_t total = 0; total < text.size(); total += pieces.back()) {
    seed = seed * 1103515245 + 12345;
    pieces.push_back(1 + (seed >> 16) % 200);
  }
  pieces.push_back(1);

  const Compaction expected = CompactByLines(text, expandTabs, removeEmpty);
  for (const NamedKernel& kernel : AvailableKernels()) {
    if (!(CompactInPieces(kernel.kernel, text, pieces, expandTabs,
                          removeEmpty) == expected))
      abort();
  }
  return 0;
}

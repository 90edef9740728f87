#include "compaction.h"

#include <algorithm>

#include "compact/compact.h"
#include "switch_guard.h"

Compaction CompactInPieces(CompactKernel kernel, const std::string& input,
                           const std::vector<size_t>& pieces, bool expandTabs,
                           bool removeEmpty) {
  StreamCompactor compactor(expandTabs, removeEmpty, kernel);
  Compaction result;
  std::vector<char> out;
  size_t at = 0;
  for (size_t i = 0; at < input.size(); ++i) {
    size_t size = std::min(pieces[std::min(i, pieces.size() - 1)],
                           input.size() - at);
    out.assign(StreamCompactor::MaxOutput(size), '?');
    result.text.append(out.data(),
                       compactor.Feed(input.data() + at, size, out.data()));
    at += size;
  }
  out.assign(StreamCompactor::MaxOutput(0), '?');
  result.text.append(out.data(), compactor.Finish(out.data()));
  result.lines = compactor.lines();
  return result;
}

Compaction CompactByLines(const std::string& input, bool expandTabs,
                          bool removeEmpty) {
  // CompactLine reads the switch itself; empty lines are dropped here.
  SwitchGuard guard(expandTabs, false);
  Compaction result;
  size_t at = 0;
  // A UTF-8 byte-order mark that starts the text is kept, and the lines
  // start after it.
  const std::string kMark = "\xef\xbb\xbf";
  if (input.compare(0, kMark.size(), kMark) == 0) {
    result.text = kMark;
    at = kMark.size();
  }
  while (at < input.size()) {
    size_t end = input.find_first_of("\r\n", at);
    size_t next;
    if (end == std::string::npos)
      end = next = input.size();
    else if (input.compare(end, 2, "\r\n") == 0)
      next = end + 2;
    else
      next = end + 1;
    std::string line = CompactLine(input.substr(at, end - at));
    ++result.lines;
    if (!line.empty() || !removeEmpty)
      result.text += line + "\r\n";
    at = next;
  }
  return result;
}

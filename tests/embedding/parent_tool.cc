// A parent project's own program that uses plim's stream compactor; it
// fails, failing the parent's build, when the line rules do not hold.

#include <cstdio>
#include <string>
#include <vector>

#include "compact/compactor.h"

namespace {

// `source` is there for a later use; the parent's warnings allow that.
void Show(const std::string& text, const char* source) {
  fputs(text.c_str(), stdout);
}

}  // namespace

int main() {
  const std::string text = "  plim  as a\tpart \n";
  StreamCompactor compactor(true, false);
  std::vector<char> out(StreamCompactor::MaxOutput(text.size()));
  size_t n = compactor.Feed(text.data(), text.size(), out.data());
  n += compactor.Finish(out.data() + n);
  const std::string compacted(out.data(), n);
  Show(compacted, "plim::core");
  return compacted == "plim as a part\r\n" ? 0 : 1;
}

// Speed of each compaction kernel this CPU can run, in bytes of input per
// second, on C source text with LF and with CR LF line ends.
//
// The text is the first MiB of the C headers under /usr/include (or of the
// files named in PLIM_BENCH_TEXT, separated by ':'), fed in chunks as plim
// feeds a file.  It stays in the CPU's cache, as a chunk does between its
// read() and its compaction.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "compact/compactor.h"
#include "compact/kernels/dispatch.h"
#include "platform/chunk_size.h"

namespace {

constexpr size_t kTextSize = 1 << 20;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string LfText() {
  std::vector<std::filesystem::path> files;
  if (const char* named = getenv("PLIM_BENCH_TEXT")) {
    std::istringstream list(named);
    for (std::string path; std::getline(list, path, ':');)
      files.push_back(path);
  } else {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             "/usr/include", error);
         !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error)) {
      if (it->is_regular_file() && it->path().extension() == ".h")
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
  }
  std::string text;
  for (const auto& file : files) {
    text += ReadFile(file);
    if (text.size() >= kTextSize)
      break;
  }
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::string CrLfText(const std::string& lf) {
  std::string crlf;
  crlf.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  return crlf;
}

void Compact(benchmark::State& state, CompactKernel kernel,
             const std::string* text) {
  std::vector<char> out(StreamCompactor::MaxOutput(kChunkSize));
  for (auto _ : state) {
    StreamCompactor compactor(true, false, kernel);
    for (size_t at = 0; at < text->size(); at += kChunkSize) {
      size_t size = std::min(kChunkSize, text->size() - at);
      benchmark::DoNotOptimize(
          compactor.Feed(text->data() + at, size, out.data()));
      benchmark::ClobberMemory();
    }
    compactor.Finish(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text->size()));
}

}  // namespace

int main(int argc, char** argv) {
  static const std::string lf = LfText();
  static const std::string crlf = CrLfText(lf);
  if (lf.empty())
    return 1;
  for (const NamedKernel& kernel : AvailableKernels()) {
    benchmark::RegisterBenchmark(
        (std::string("LF/") + kernel.name).c_str(), Compact, kernel.kernel,
        &lf);
    benchmark::RegisterBenchmark(
        (std::string("CRLF/") + kernel.name).c_str(), Compact, kernel.kernel,
        &crlf);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

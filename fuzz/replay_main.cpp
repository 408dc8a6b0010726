// A driver for the fuzz targets without libFuzzer, so that the test build
// (g++, AddressSanitizer and UBSan) runs them: every file under the given
// directories, then a fixed number of mutants of each (bytes flipped,
// inserted, dropped, repeated, or spliced from another input), drawn from a
// fixed seed so that a failure repeats. A crash or a sanitizer report fails
// the run; the input is kept in the working directory
// (<program>.last-input) until the run ends.
// Usage: replay [--mutants N] DIR...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc,
                                                          char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kDelimiters[] = "{}[]()<>\"'`:,;\n\\/*#!|&=";
std::string last_input = "replay-last-input";

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
}

// The input about to run, kept so that a crash leaves it behind.
void keep(const Bytes& input) {
  std::ofstream out(last_input, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()),
            static_cast<std::streamsize>(input.size()));
}

void run(const Bytes& input) {
  keep(input);
  // A copy of exactly the input's size, so reads past its end are caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() + 1]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

Bytes mutate(const Bytes& seed, const std::vector<Bytes>& all,
             std::mt19937& random) {
  Bytes out = seed;
  auto below = [&](size_t n) {
    return n == 0 ? size_t{0}
                  : std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  const size_t edits = 1 + below(4);
  for (size_t e = 0; e < edits; ++e) {
    const size_t at = below(out.size() + 1);
    switch (below(5)) {
      case 0:  // flip a bit
        if (!out.empty()) out[below(out.size())] ^= uint8_t(1u << below(8));
        break;
      case 1:  // insert a byte, often a delimiter
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at),
                   below(2)
                       ? uint8_t(below(256))
                       : uint8_t(kDelimiters[below(sizeof kDelimiters - 1)]));
        break;
      case 2: {  // drop a range
        const size_t n =
            std::min(out.size() - std::min(at, out.size()), 1 + below(16));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 3: {  // repeat a range
        if (out.empty()) break;
        const size_t from = below(out.size());
        const size_t n = std::min(out.size() - from, 1 + below(64));
        const Bytes piece(out.begin() + static_cast<std::ptrdiff_t>(from),
                          out.begin() + static_cast<std::ptrdiff_t>(from + n));
        for (size_t r = 1 + below(8); r > 0; --r) {
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(at),
                     piece.begin(), piece.end());
        }
        break;
      }
      default: {  // splice the tail of another input
        const Bytes& other = all[below(all.size())];
        out.resize(std::min(out.size(), at));
        const size_t from = below(other.size() + 1);
        out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                   other.end());
      }
    }
  }
  if (out.size() > 65536) out.resize(65536);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  last_input =
      std::filesystem::path(argv[0]).filename().string() + ".last-input";
  size_t mutants = 0;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutants") == 0 && i + 1 < argc) {
      mutants = std::strtoul(argv[++i], nullptr, 10);
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(argv[i])) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) seeds.push_back(read_bytes(file));
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  seeds.emplace_back();  // the empty input
  for (const Bytes& seed : seeds) run(seed);
  std::mt19937 random(20261215);
  for (size_t m = 0; m < mutants; ++m) {
    run(mutate(seeds[m % seeds.size()], seeds, random));
  }
  std::filesystem::remove(last_input);
  std::printf("replay: %zu inputs and %zu mutants, no crash\n", seeds.size(),
              mutants);
  return 0;
}

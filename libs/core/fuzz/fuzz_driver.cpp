// A short, deterministic stand-in for libFuzzer: feeds every seed file of a corpus
// folder to the fuzz target, then a fixed number of pseudo-random mutations of them
// (fixed seed, so every run checks the same inputs).
//
//   quarn_core_json_fuzz_driver <corpus folder> [mutations]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Replays the seed files through the fuzz entry point declared here, then feeds it mutated copies
// of randomly chosen seeds. A single Rng drives both the choice of seed and the edits, so the
// order of its draws determines every mutated input. The return value of the entry point is
// ignored: a failure shows only when the target stops the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct Rng {
  std::uint64_t state;
  // Xorshift step. A state of zero would stay zero, so the seed must be non-zero.
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// Fragments that steer mutations toward the reader's interesting corners.
const char* const kTokens[] = {
    "{",
    "}",
    "[",
    "]",
    "\"",
    "\\",
    ":",
    ",",
    " ",
    "\n",
    "null",
    "true",
    "false",
    "-0",
    "0.62",
    "1e400",
    "1e-400",
    "18446744073709551616",
    "-9223372036854775809",
    "\\uD800",
    "\\uDC00",
    "\\u00e9",
    "\xff",
    "\xef\xbb\xbf",
    "{\"num\":1,\"den\":0}",
    "{\"kind\":\"Vec2\",\"value\":[1,2]}",
    "[[[[[[[[",
    "]]]]]]]]",
    "\x01",
    "\"fill_frame\"",
};

void feed(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string mutate(std::string s, Rng& rng) {
  const int steps = 1 + static_cast<int>(rng.below(4));
  for (int i = 0; i < steps; ++i) {
    // May equal the size, which is valid for insert, erase and resize but not for indexing, hence
    // the clamp in the bit flip.
    const std::size_t at = rng.below(s.size() + 1);
    switch (rng.below(6)) {
      case 0:
        if (!s.empty()) s[std::min(at, s.size() - 1)] ^= static_cast<char>(1u << rng.below(8));
        break;
      case 1: s.insert(at, kTokens[rng.below(std::size(kTokens))]); break;
      case 2: s.erase(at, rng.below(16)); break;
      case 3: s.resize(at); break;
      case 4: {
        const std::size_t len = rng.below(64);
        // The length is drawn in its own statement, which fixes the order of the two draws. substr
        // copies the piece before the string is changed.
        s.insert(at, s.substr(rng.below(s.size() + 1), len));
        break;
      }
      default: s.insert(at, 1, static_cast<char>(rng.next())); break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [mutations]\n", argv[0]);
    return 2;
  }
  // Text that is not a number gives 0, and then only the seeds run.
  const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3000;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory order is unspecified; without sorting, the same draw could pick a different seed on
  // another machine.
  std::sort(files.begin(), files.end());
  std::vector<std::string> seeds;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files in %s\n", argv[1]);
    return 2;
  }
  for (const std::string& seed : seeds) feed(seed);
  Rng rng{0x9e3779b97f4a7c15ull};
  for (long i = 0; i < mutations; ++i) feed(mutate(seeds[rng.below(seeds.size())], rng));
  std::printf("%zu seeds and %ld mutations read\n", seeds.size(), mutations);
  return 0;
}

// Peak memory of opening JSON: a text of small values read into the value tree, and a
// 10,000-clip project opened whole, each as a fresh process under /usr/bin/time -v
// (maximum resident size, wall time), against Python's json.load of the same file in
// the same run; and the frame index of a 24-hour 60 fps source read in file order (the
// road its reader takes), as a bare value tree and through the frame index's own
// loader. Run without arguments; the child modes are this program's own.
//
//   quarn_bench_json_memory [MB]       text of small values of about MB megabytes (100)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

#include <unistd.h>

#include "quarn/core/document/project_load.hpp"
#include "quarn/core/json/reader.hpp"
#include "support/big_project.hpp"

namespace {

using namespace quarn::core;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records of short keys over small numbers, flags, short strings and nulls.
void write_small_values(const std::string& path, std::size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 rng(5);
  std::size_t written = 0;
  out << "[";
  for (std::size_t i = 0; written < megabytes * 1000000; ++i) {
    std::string r = i == 0 ? "" : ",";
    r += "{\"a\":" + std::to_string(rng() % 100) + ",\"b\":" + std::to_string(rng() % 10) + "." +
         std::to_string(rng() % 10) + ",\"c\":[" + std::to_string(rng() % 7) + "," + std::to_string(rng() % 7) +
         "],\"d\":" + (rng() % 2 ? "true" : "null") + ",\"e\":\"x" + std::to_string(rng() % 10) + "\"}";
    written += r.size();
    out << r;
  }
  out << "]";
}

// The frame index of a 24-hour source at 60 frames per second, as the cache writes it.
void write_frame_index(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "{\"time_base_num\":1,\"time_base_den\":90000,\"stream_index\":0,\"pts_entries\":[";
  constexpr std::uint64_t kFrames = 24ull * 3600 * 60;
  for (std::uint64_t i = 0; i < kFrames; ++i) out << (i ? "," : "") << i * 1500;
  out << "]}";
}

struct Run {
  double seconds = 0;
  double max_rss_mb = 0;
};

// Runs a command under /usr/bin/time -v and takes its wall time and peak memory.
Run timed(const std::string& command) {
  const std::string log = "/tmp/quarn-json-memory-" + std::to_string(getpid()) + ".time";
  const std::string full = "/usr/bin/time -v " + command + " >/dev/null 2>" + log;
  if (std::system(full.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  Run r;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (auto at = line.find("Maximum resident set size (kbytes): "); at != std::string::npos) {
      r.max_rss_mb = std::stod(line.substr(at + 36)) / 1024.0;
    } else if (auto el = line.find("Elapsed (wall clock) time (h:mm:ss or m:ss): "); el != std::string::npos) {
      const std::string t = line.substr(el + 45);
      const auto colon = t.rfind(':');
      r.seconds = std::stod(t.substr(0, colon)) * 60.0 + std::stod(t.substr(colon + 1));
    }
  }
  std::remove(log.c_str());
  return r;
}

int child(const std::string& mode, const std::string& path) {
  const std::string text = read_file(path);
  if (mode == "--tree") {
    auto v = json::parse_value_tree(text);
    if (!v) return 2;
    std::printf("%zu\n", v->as_array().size());
  } else if (mode == "--in-file-order") {
    auto v = json::parse_in_file_order(text);
    if (!v) return 2;
    std::printf("%zu\n", v->as_object().size());
  } else if (mode == "--project") {
    auto p = Project::from_json_str(text);
    if (!p) return 2;
    std::printf("%zu\n", p->sequences.size());
  } else if (mode == "--text-only") {
    std::printf("%zu\n", text.size());
  }
  return 0;
}

void report(const char* what, double file_mb, const Run& text_only, const Run& ours, const Run& python) {
  const double beyond = ours.max_rss_mb - text_only.max_rss_mb;
  std::printf(
      "%-22s file %7.1f MB | ours %6.2f s, peak %8.1f MB (%5.2f bytes per byte; %5.2f x the file beyond the text)"
      " | python json.load %6.2f s, peak %8.1f MB | time ratio python/ours %.2f, peak ratio python/ours %.2f\n",
      what, file_mb, ours.seconds, ours.max_rss_mb, ours.max_rss_mb / file_mb, beyond / file_mb, python.seconds,
      python.max_rss_mb, python.seconds / ours.seconds, python.max_rss_mb / ours.max_rss_mb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return child(argv[1], argv[2]);
  const std::size_t megabytes = argc == 2 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::string self = "/proc/self/exe";
  char exe[4096] = {};
  if (readlink(self.c_str(), exe, sizeof exe - 1) <= 0) return 1;
  const std::string dir = "/tmp/quarn-json-memory-" + std::to_string(getpid());
  std::system(("mkdir -p " + dir).c_str());
  const std::string small = dir + "/small.json", project = dir + "/project.quarn", index = dir + "/index.json";
  write_small_values(small, megabytes);
  write_frame_index(index);
  {
    std::ofstream out(project, std::ios::binary);
    out << project_file_text(quarn::bench::big_project(10000, "/home/me/film/media/source.mp4"),
                             "/home/me/film/film.quarn");
  }
  const std::string py = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' ";
  const std::string loader = QUARN_FRAME_INDEX_LOAD_EXE;
  for (const auto& [what, path, program, mode] :
       {std::tuple{"small values", small, std::string(exe), "--tree"},
        std::tuple{"10,000-clip project", project, std::string(exe), "--project"},
        std::tuple{"frame index, 24 h 60 fps", index, std::string(exe), "--in-file-order"},
        std::tuple{"frame index loader", index, loader, "--load"}}) {
    const double file_mb = static_cast<double>(read_file(path).size()) / (1024.0 * 1024.0);
    const Run text_only = timed(program + " --text-only " + path);
    const Run ours = timed(program + " " + mode + " " + path);
    const Run python = timed(py + path);
    report(what, file_mb, text_only, ours, python);
  }
  std::system(("rm -rf " + dir).c_str());
  return 0;
}

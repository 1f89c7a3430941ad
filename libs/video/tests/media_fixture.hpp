#pragma once
// Media the tests make themselves with the real ffmpeg program, and the frames
// ffmpeg itself decodes from it (one checksum per picture, in presentation order).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/video/frame.hpp"

namespace quarn::video::test {

namespace fs = std::filesystem;

// A fresh folder per test process, removed when the process ends.
inline fs::path scratch_dir() { return quarn::test::program_scratch_dir().path(); }

// Makes `name` in the scratch folder once per run with the given ffmpeg output
// arguments (split at spaces, no shell).
inline fs::path make_media(const std::string& name, const std::string& source_and_args) {
  const fs::path file = scratch_dir() / name;
  if (!fs::exists(file)) {
    auto args = quarn::test::split_args(source_and_args);
    args.push_back(file.string());
    if (!quarn::test::make_media(args)) return {};
  }
  return file;
}

// The bytes of a file, empty when it cannot be read.
inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What ffmpeg prints on its standard output for these arguments; empty when it fails.
inline std::string ffmpeg_stdout(const std::vector<std::string>& args) {
  auto run = quarn::test::run_ffmpeg(args);
  return run && run->status.success() ? run->out : std::string();
}

struct RefFrame {
  std::int64_t pts = 0;
  std::string md5;
};

// Every picture ffmpeg decodes from the first video stream, with its stream pts,
// as raw planes of `pix_fmt`, sorted by pts.
inline std::vector<RefFrame> reference_frames(const fs::path& file, const std::string& pix_fmt = "yuv420p") {
  std::istringstream in(
      ffmpeg_stdout({"-nostdin", "-hide_banner", "-loglevel", "error", "-i", file.string(), "-map", "0:v:0", "-copyts",
                     "-fps_mode", "passthrough", "-enc_time_base", "-1", "-pix_fmt", pix_fmt, "-f", "framemd5", "-"}));
  std::vector<RefFrame> frames;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ls(line);
    std::string f;
    while (std::getline(ls, f, ',')) {
      f.erase(0, f.find_first_not_of(' '));
      fields.push_back(f);
    }
    if (fields.size() < 6) continue;
    frames.push_back({std::stoll(fields[2]), fields[5]});
  }
  std::sort(frames.begin(), frames.end(), [](const RefFrame& a, const RefFrame& b) { return a.pts < b.pts; });
  return frames;
}

// The checksum framemd5 prints: MD5 over the three planes, one after the other.
inline std::string plane_md5(const DecodedFrame& f) {
  AVMD5* ctx = av_md5_alloc();
  av_md5_init(ctx);
  av_md5_update(ctx, f.y.data(), f.y.size());
  av_md5_update(ctx, f.u.data(), f.u.size());
  av_md5_update(ctx, f.v.data(), f.v.size());
  std::uint8_t digest[16];
  av_md5_final(ctx, digest);
  av_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : digest) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

}  // namespace quarn::video::test

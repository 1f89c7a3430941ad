#pragma once
// Scratch folders and media made by the ffmpeg program for the ingest tests.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::ingest::testing {

// An empty folder `name` inside the program's scratch folder.
inline std::filesystem::path scratch_dir(const std::string& name) {
  return quarn::test::program_scratch_dir().fresh_subdir(name);
}

// Runs the ffmpeg program with the given arguments after the quiet base options.
inline void run_ffmpeg(const std::vector<std::string>& args) {
  auto made = quarn::test::make_media(args);
  ASSERT_TRUE(made) << made.error().message();
}

// The ffmpeg program's own decode as raw signed 16-bit little-endian samples.
inline std::vector<std::int16_t> ffmpeg_decode(const std::filesystem::path& in, const std::filesystem::path& out,
                                               std::vector<std::string> output_options) {
  std::vector<std::string> args{"-i", in.string()};
  for (auto& o : output_options) args.push_back(std::move(o));
  args.insert(args.end(), {"-f", "s16le", out.string()});
  run_ffmpeg(std::move(args));
  std::ifstream f(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace quarn::ingest::testing

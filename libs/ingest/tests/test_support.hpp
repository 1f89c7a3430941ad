#pragma once
// Scratch folders and media made by the ffmpeg program for the ingest tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "quarn/platform/process.hpp"

namespace quarn::ingest::testing {

inline std::filesystem::path scratch_dir(const std::string& name) {
  const char* base = std::getenv("QUARN_TEST_TMP");
  auto dir = std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
             ("ingest-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs the ffmpeg program with the given arguments after the quiet base options.
inline void run_ffmpeg(std::vector<std::string> args) {
  platform::Command c;
  c.program = "ffmpeg";
  c.arguments({"-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  for (auto& a : args) c.arg(std::move(a));
  c.stderr_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(c);
  ASSERT_TRUE(child) << child.error().message;
  const std::string err = *platform::read_to_end(child->stderr_pipe());
  auto status = child->wait();
  ASSERT_TRUE(status && status->success()) << err;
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

#pragma once
// Media the tests make themselves with the real ffmpeg program, and the frames
// ffmpeg itself decodes from it (one checksum per picture, in presentation order).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "quarn/video/frame.hpp"

namespace quarn::video::test {

namespace fs = std::filesystem;

// A fresh folder per test process, removed when the process ends.
inline fs::path scratch_dir() {
    struct Scratch {
        fs::path dir;
        Scratch() {
            const char* base = std::getenv("QUARN_TEST_TMP");
            const fs::path root = (base && *base) ? fs::path(base) : fs::temp_directory_path();
            dir = root / ("quarn-video-tests-" + std::to_string(::getpid()));
            fs::create_directories(dir);
        }
        ~Scratch() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    };
    static const Scratch scratch;
    return scratch.dir;
}

inline std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

inline std::string run_capture(const std::string& cmd) {
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// Makes `name` in the scratch folder once per run with the given ffmpeg output arguments.
inline fs::path make_media(const std::string& name, const std::string& source_and_args) {
    const fs::path file = scratch_dir() / name;
    if (!fs::exists(file)) {
        const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + source_and_args + " " + quote(file);
        if (run(cmd) != 0) return {};
    }
    return file;
}

struct RefFrame {
    std::int64_t pts = 0;
    std::string md5;
};

// Every picture ffmpeg decodes from the first video stream, with its stream pts,
// as raw planes of `pix_fmt`, sorted by pts.
inline std::vector<RefFrame> reference_frames(const fs::path& file, const std::string& pix_fmt = "yuv420p") {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -i " + quote(file) +
                            " -map 0:v:0 -copyts -fps_mode passthrough -enc_time_base -1 -pix_fmt " + pix_fmt +
                            " -f framemd5 -";
    std::istringstream in(run_capture(cmd));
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

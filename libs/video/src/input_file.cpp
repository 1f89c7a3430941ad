/*
 * Turns a path into an opened libavformat input with its stream information read. The checks run
 * from library start-up through the path to the file itself, and the first failure ends the call
 * with a code and a text.
 */
#include "input_file.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/core.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "quarn/ffmpeg/ffmpeg.hpp"

namespace fs = std::filesystem;

namespace quarn::video::detail {

void InputCloser::operator()(AVFormatContext* ctx) const noexcept { avformat_close_input(&ctx); }

std::string av_error_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // For a code without a known text, the message carries the number, as in "error 5".
    if (av_strerror(code, buf, sizeof buf) < 0) return fmt::format("error {}", code);
    return buf;
}

std::expected<InputPtr, OpenFailure> open_input_file(const std::string& path) {
    if (auto ready = ffmpeg::libav_ready(); !ready) return std::unexpected(OpenFailure{0, ready.error().message});
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) return std::unexpected(OpenFailure{AVERROR(ENOENT), av_error_text(AVERROR(ENOENT))});
    const auto status = fs::status(absolute, ec);
    // A status query that fails with type none counts as not existing too, so it reports ENOENT.
    if (!fs::exists(status)) return std::unexpected(OpenFailure{AVERROR(ENOENT), av_error_text(AVERROR(ENOENT))});
    if (!fs::is_regular_file(status))
        return std::unexpected(OpenFailure{0, fmt::format("not a regular file: {}", absolute.string())});

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a colon in the name from being taken for a protocol.
    const std::string url = "file:" + absolute.string();
    AVFormatContext* raw = nullptr;
    const int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // Options the open did not consume stay in the dictionary, so it is freed before rc is
    // checked.
    av_dict_free(&options);
    if (rc < 0) return std::unexpected(OpenFailure{rc, av_error_text(rc)});
    // A failed open frees its context itself; from here the InputPtr closes it.
    InputPtr input(raw);
    if (const int info = avformat_find_stream_info(input.get(), nullptr); info < 0)
        return std::unexpected(OpenFailure{info, av_error_text(info)});
    return input;
}

}  // namespace quarn::video::detail

#pragma once

// Opening a media file for this library's readers: a regular file only, by its
// absolute path, through the "file" protocol alone.

#include <expected>
#include <memory>
#include <string>

struct AVFormatContext;

namespace quarn::video::detail {

struct InputCloser {
    void operator()(AVFormatContext* ctx) const noexcept;
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

struct OpenFailure {
    int av_code = 0;      // the library's code, 0 when we refused the path ourselves
    std::string message;  // the library's text for the code, or why we refused
};

// Brings the libraries up, opens the file and reads its stream information.
std::expected<InputPtr, OpenFailure> open_input_file(const std::string& path);

std::string av_error_text(int code);

}  // namespace quarn::video::detail

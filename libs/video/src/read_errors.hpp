#pragma once
// When a failed packet read ends an input, for the readers that walk a file's packets.

extern "C" {
#include <libavformat/avformat.h>
}

namespace quarn::video {

// Past a run of this many read errors the input is taken as ended.
inline constexpr int kReadErrorLimit = 16;

// A read error at the end of the input, or a run of them, ends it; a lone error in the
// middle is stepped over. `errors_in_a_row` counts the run and is reset by the caller
// on a good read.
inline bool read_error_ends_input(const AVFormatContext* ctx, int& errors_in_a_row) {
  if (ctx->pb && (avio_feof(ctx->pb) || ctx->pb->error != 0)) return true;
  return ++errors_in_a_row >= kReadErrorLimit;
}

}  // namespace quarn::video

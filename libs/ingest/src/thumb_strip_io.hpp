#pragma once
// A thumb strip's reading or writing that failed in the file system or a child
// program, as both the strip's reader and the filmstrip job report it.

#include <string>
#include <utility>

#include "quarn/ingest/thumb_strip.hpp"

namespace quarn::ingest {

inline ThumbStripError strip_io_error(std::string text) {
  return {.kind = ThumbStripError::Kind::Io, .detail = std::move(text)};
}

}  // namespace quarn::ingest

// Kept apart from the strip format so that the format's fuzz target needs no cache key.
#include <fmt/format.h>

#include "quarn/ingest/cache_key.hpp"
#include "quarn/ingest/thumb_strip.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

std::optional<fs::path> thumb_strip_path(const fs::path& source, const fs::path& cache_root) {
  auto base = cache_entry_base(source, cache_root);
  if (!base) return std::nullopt;
  return base->root / fmt::format("{}.thumbs", base->key);
}

std::optional<fs::path> thumb_strip_path(const fs::path& source) {
  auto base = cache_entry_base(source);
  if (!base) return std::nullopt;
  return base->root / fmt::format("{}.thumbs", base->key);
}

}  // namespace quarn::ingest

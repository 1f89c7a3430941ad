#pragma once
// The release manifest the update server returns, read strictly: one JSON value and
// nothing after it, a named key given twice or a value of the wrong type refused,
// unknown keys skipped. Each record may also come as an array of its values in table
// order. The digest and size are checked and not used.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/json/value.hpp"

namespace quarn::update {

enum class UpdateChannel { Stable, Nightly };

// "stable" or "nightly".
[[nodiscard]] std::string_view channel_text(UpdateChannel channel) noexcept;
// Nightly only for "nightly" in any letter case, space around it trimmed.
[[nodiscard]] UpdateChannel channel_from_build_text(std::string_view text) noexcept;

struct PlatformRelease {
  std::string url;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> size;
};

struct UpdateManifest {
  std::optional<UpdateChannel> channel;  // none when absent or null
  std::string version;                   // as written
  std::optional<std::string> release_date;
  std::string notes;  // empty when absent or null
  // A platform key given twice keeps the later value.
  std::map<std::string, PlatformRelease, std::less<>> platforms;
};

// Reads the reply body as one manifest.
[[nodiscard]] std::expected<UpdateManifest, core::json::ReadError> read_manifest(std::string_view text);
// The same on a value already parsed in file order.
[[nodiscard]] std::expected<UpdateManifest, core::json::ReadError> manifest_from_json(const core::json::Value& value);

}  // namespace quarn::update

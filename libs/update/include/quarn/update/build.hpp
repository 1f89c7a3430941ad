#pragma once
// What this build asks the update server: its own version, channel and platform, and
// where the server is. The paths under the origin are fixed by the server's layout.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace quarn::update {

inline constexpr std::string_view kAppVersion = "0.0.3";
inline constexpr std::string_view kBuildChannel = "stable";
inline constexpr std::string_view kStableManifestPath = "/quarn/manifest.json";
inline constexpr std::string_view kNightlyManifestPath = "/quarn/nightly/manifest.json";
inline constexpr std::string_view kReleasePagePath = "/quarn";
#if defined(_WIN32)
inline constexpr std::string_view kPlatformKey = "windows-x86_64";
#else
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
#endif
inline constexpr std::chrono::milliseconds kRequestTimeout{10'000};
// A manifest is a few hundred bytes; anything near this is not one.
inline constexpr std::uint64_t kMaxManifestBytes = 10'485'760;

// The server's origin, set when the build is configured (QUARN_UPDATE_ORIGIN). The
// default is a reserved name that resolves nowhere, so a build without a server of
// its own asks no one else's: its check fails like any other network failure.
[[nodiscard]] std::string_view update_server_base() noexcept;

}  // namespace quarn::update

#pragma once
// One update check: a GET of the channel's manifest, the strict read, and the answer
// whether a newer release exists for this platform. Nothing is downloaded or run; the
// answer carries only the address of a page to open.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/update/build.hpp"
#include "quarn/update/error.hpp"
#include "quarn/update/manifest.hpp"

namespace quarn::update {

struct UpdateInfo {
  std::string version;  // the manifest's text as written
  std::string url;      // the download address the origin rule accepted, else the release page
  std::string notes;
};

// No value: up to date.
using UpdateAnswer = std::expected<std::optional<UpdateInfo>, UpdateCheckError>;

struct UpdateClient {
  std::string manifest_url;
  std::chrono::milliseconds timeout = kRequestTimeout;
  UpdateChannel channel = UpdateChannel::Stable;
  std::string release_page_url;
  // Tests only: trust this CA file instead of the system's bundle.
  std::optional<std::filesystem::path> ca_file;

  // The build's server, channel and time-out.
  [[nodiscard]] static UpdateClient for_build();
  // The same paths under another origin ("https://host[:port]", no trailing slash).
  [[nodiscard]] static UpdateClient for_server(std::string_view base, UpdateChannel channel);
};

// Blocks for the request; runs on the check's own thread.
[[nodiscard]] UpdateAnswer check_for_update(const UpdateClient& client, std::string_view current_version);

// The part after the manifest is read: channel, versions, then the download address,
// which must share the manifest address's origin (else a warning and the release page).
[[nodiscard]] UpdateAnswer evaluate_manifest(const UpdateClient& client, const UpdateManifest& manifest,
                                             std::string_view current_version);

}  // namespace quarn::update

/*
 * Fetches the channel's manifest and decides whether it offers a newer release. check_for_update
 * collects the reply in a capped buffer, tests that it is UTF-8, has read_manifest parse it and
 * passes the result to evaluate_manifest, which makes no request of its own. The first failure
 * ends the check as an UpdateCheckError, so evaluation only sees a manifest that was read in full.
 */
#include "quarn/update/client.hpp"

#include <fmt/core.h>

#include "quarn/log/log.hpp"
#include "quarn/platform/net/https.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/update/build.hpp"
#include "quarn/update/origin.hpp"
#include "quarn/update/version.hpp"

namespace quarn::update {
namespace {

constexpr std::string_view kTarget = "quarn_update::client";

// The whole body, refused as soon as it passes the cap.
struct BodyReader {
  std::string text;
  // Set by the sink's callbacks when they stop the transfer, to tell the cap from a network
  // failure.
  bool too_long = false;
};

}  // namespace

UpdateClient UpdateClient::for_build() {
  return for_server(update_server_base(), channel_from_build_text(kBuildChannel));
}

UpdateClient UpdateClient::for_server(std::string_view base, UpdateChannel channel) {
  UpdateClient client;
  client.channel = channel;
  client.manifest_url =
      fmt::format("{}{}", base, channel == UpdateChannel::Nightly ? kNightlyManifestPath : kStableManifestPath);
  client.release_page_url = fmt::format("{}{}", base, kReleasePagePath);
  return client;
}

UpdateAnswer check_for_update(const UpdateClient& client, std::string_view current_version) {
  platform::net::HttpsRequest request;
  request.url = client.manifest_url;
  request.total_timeout = client.timeout;
  request.ca_file = client.ca_file;
  BodyReader body;
  platform::net::HttpsSink sink;
  sink.on_response = [&body](const platform::net::HttpsResponse& response) {
    // A declared length over the cap stops the reply before its body; without one, the count in
    // on_body decides.
    body.too_long = response.content_length && *response.content_length > kMaxManifestBytes;
    return !body.too_long;
  };
  sink.on_body = [&body](std::span<const std::byte> bytes) {
    // Tested before the append, so the buffer never passes the cap; exactly 10485760 bytes still
    // fit.
    if (body.text.size() + bytes.size() > kMaxManifestBytes) {
      body.too_long = true;
      return false;
    }
    body.text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  };
  auto response = platform::net::https_get(request, sink);
  // Looked at before the response, so an oversized reply is reported as such whatever https_get
  // returns for it.
  if (body.too_long)
    return std::unexpected(UpdateCheckError::body(fmt::format("the reply is longer than {} bytes", kMaxManifestBytes)));
  if (!response) return std::unexpected(UpdateCheckError::http(std::move(response.error())));
  if (!platform::is_valid_utf8(body.text))
    return std::unexpected(UpdateCheckError::body("the reply is not UTF-8 text"));
  auto manifest = read_manifest(body.text);
  if (!manifest) return std::unexpected(UpdateCheckError::invalid_manifest(std::move(manifest.error())));
  return evaluate_manifest(client, *manifest, current_version);
}

UpdateAnswer evaluate_manifest(const UpdateClient& client, const UpdateManifest& manifest,
                               std::string_view current_version) {
  // A manifest that states no channel is taken by either client.
  if (manifest.channel && *manifest.channel != client.channel)
    return std::unexpected(UpdateCheckError::channel_mismatch(std::string(channel_text(client.channel)),
                                                              std::string(channel_text(*manifest.channel))));
  auto newer = is_newer_version(current_version, manifest.version);
  if (!newer) return std::unexpected(std::move(newer.error()));
  if (!*newer) return std::nullopt;

  // Stays the answer when this platform has no entry or its address is refused.
  std::string url = client.release_page_url;
  if (const auto release = manifest.platforms.find(kPlatformKey); release != manifest.platforms.end()) {
    // The configured address, not wherever redirects led.
    const auto ours = url_origin(client.manifest_url);
    const auto theirs = url_origin(release->second.url);
    // Both must exist, since two empty optionals would compare equal.
    if (ours && theirs && *ours == *theirs)
      url = release->second.url;
    else
      log::warn(kTarget, "ignoring a download URL that is not served by the manifest's own origin");
  }
  return UpdateInfo{manifest.version, std::move(url), manifest.notes};
}

}  // namespace quarn::update

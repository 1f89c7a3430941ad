/*
 * Builds the errors of an update check and puts them into words. Each factory sets a kind together
 * with the fields that belong to it, and message, cause and debug switch on that kind to choose
 * what they read. Code that fills an error by hand must keep the same pairing, or the texts come
 * out with empty parts.
 */
#include "quarn/update/error.hpp"

#include <utility>

#include <fmt/core.h>

namespace quarn::update {

UpdateCheckError UpdateCheckError::http(platform::net::HttpsError error) {
  UpdateCheckError e;
  e.kind = Kind::Http;
  e.https = std::move(error);
  return e;
}

// Shares Kind::Http with http() but leaves https empty, which tells cause() to use detail.
UpdateCheckError UpdateCheckError::body(std::string detail) {
  UpdateCheckError e;
  e.kind = Kind::Http;
  e.detail = std::move(detail);
  return e;
}

UpdateCheckError UpdateCheckError::invalid_manifest(core::json::ReadError error) {
  UpdateCheckError e;
  e.kind = Kind::InvalidManifest;
  e.manifest = std::move(error);
  return e;
}

UpdateCheckError UpdateCheckError::channel_mismatch(std::string expected, std::string found) {
  UpdateCheckError e;
  e.kind = Kind::ChannelMismatch;
  e.expected = std::move(expected);
  e.found = std::move(found);
  return e;
}

UpdateCheckError UpdateCheckError::invalid_version(std::string version, std::string detail) {
  UpdateCheckError e;
  e.kind = Kind::InvalidVersion;
  e.version = std::move(version);
  e.detail = std::move(detail);
  return e;
}

std::string UpdateCheckError::message() const {
  switch (kind) {
    case Kind::Http: return "could not access update server";
    case Kind::InvalidManifest: return "invalid update manifest";
    case Kind::ChannelMismatch:
      return fmt::format("update manifest is for the {} channel, expected {}", found, expected);
    case Kind::InvalidVersion: return fmt::format("Invalid semver version '{}': {}", version, detail);
  }
  // Every enumerator returns above; this serves a kind outside the enum.
  return {};
}

std::optional<UpdateCause> UpdateCheckError::cause() const {
  switch (kind) {
    case Kind::Http:
      if (https) return UpdateCause{https->message()};
      return UpdateCause{detail};
    case Kind::InvalidManifest:
      if (manifest) return UpdateCause{manifest->message()};
      return std::nullopt;
    // Channel and version errors already carry their particulars in message(), so they add no
    // cause.
    default: return std::nullopt;
  }
}

std::string UpdateCheckError::debug() const {
  switch (kind) {
    // cause() has a value on both of its Http paths, so it is dereferenced without a test. The
    // {:?} format quotes and escapes the text.
    case Kind::Http: return fmt::format("Http({:?})", cause()->detail);
    case Kind::InvalidManifest: return fmt::format("InvalidManifest({:?})", manifest ? manifest->message() : "");
    case Kind::ChannelMismatch:
      return fmt::format("ChannelMismatch {{ expected: {:?}, found: {:?} }}", expected, found);
    case Kind::InvalidVersion: return fmt::format("InvalidVersion({:?}, {:?})", version, detail);
  }
  return {};
}

}  // namespace quarn::update

#pragma once
// The failures of one update check. Each kind's text is what people see after the
// views' own caption; the kinds that wrap a failure of a library below hand its words
// on as the cause, which only the failure log shows.

#include <optional>
#include <string>

#include "quarn/core/json/value.hpp"
#include "quarn/platform/net/https.hpp"

namespace quarn::update {

// The words of a wrapped failure, for the "caused by" line.
struct UpdateCause {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

struct UpdateCheckError {
  enum class Kind {
    Http,             // no reply, a refused status, or a body that could not be read
    InvalidManifest,  // the reply is not one well-formed manifest
    ChannelMismatch,  // the manifest is for the other channel
    InvalidVersion,   // a version text that is not a semantic version
  };
  Kind kind = Kind::Http;
  std::optional<platform::net::HttpsError> https;  // Http, when the client failed
  std::optional<core::json::ReadError> manifest;   // InvalidManifest
  std::string expected;                            // ChannelMismatch: the client's channel
  std::string found;                               // ChannelMismatch: the manifest's channel
  std::string version;                             // InvalidVersion: as received
  std::string detail;                              // Http: a body fault; InvalidVersion: the parser's words

  static UpdateCheckError http(platform::net::HttpsError error);
  static UpdateCheckError body(std::string detail);
  static UpdateCheckError invalid_manifest(core::json::ReadError error);
  static UpdateCheckError channel_mismatch(std::string expected, std::string found);
  static UpdateCheckError invalid_version(std::string version, std::string detail);

  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::optional<UpdateCause> cause() const;
  // "Http(...)", "InvalidManifest(...)", "ChannelMismatch { expected: .., found: .. }",
  // "InvalidVersion(.., ..)", for developers' logs.
  [[nodiscard]] std::string debug() const;
};

}  // namespace quarn::update

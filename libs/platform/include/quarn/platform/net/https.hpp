#pragma once
// One streamed HTTPS GET. The request and every redirect are HTTPS only, the peer's
// certificate and host name are always verified (against the system's CA bundle; a
// CA file of its own only for tests), and a dead transfer ends: a connect time-out,
// a low-speed limit that also catches a server that stops sending altogether, and
// a time-out of the whole transfer when the caller gives one.
// The body reaches the caller's sink chunk by chunk as it arrives; nothing is held.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quarn::platform::net {

struct HttpsError {
  enum class Kind {
    Setup,      // the client could not be made ready
    Connect,    // no connection (refused, unreachable, name not found)
    Tls,        // the handshake failed or the certificate was refused
    Timeout,    // the connect time-out or the low-speed limit ran out
    Refused,    // a scheme other than https, or too many redirects
    Status,     // the final response's status was 400 or more
    Transfer,   // the connection broke or the body was cut short
    Cancelled,  // the request's cancel flag was set
    Stopped,    // the sink asked to stop
  };
  Kind kind = Kind::Transfer;
  long status = 0;     // Status
  std::string url;     // the address asked for
  std::string detail;  // the HTTP layer's own words

  [[nodiscard]] std::string message() const;
};

// What the final response said at the end of its headers.
struct HttpsResponse {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // when the server announced one
  std::string url;                              // after redirects
};

struct HttpsRequest {
  std::string url;
  std::chrono::seconds connect_timeout{20};
  // The whole transfer, connect to last byte; none when unset.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Slower than `low_speed_bytes` a second for `low_speed_time` ends the transfer.
  std::uint32_t low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  long max_redirects = 5;
  // Tests only: trust this CA file instead of the system's bundle.
  std::optional<std::filesystem::path> ca_file;
  std::string user_agent = "Quarn";
  // Checked while the transfer runs (at least about once a second, even when no
  // byte arrives); once set, the transfer ends with Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Bytes received so far and the announced total (0 when unknown).
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
};

// The receiver of the final response. Returning false from either stops the
// transfer with Stopped; the sink keeps its own reason.
struct HttpsSink {
  // The final response's headers have arrived and its status is below 400.
  std::function<bool(const HttpsResponse&)> on_response;
  std::function<bool(std::span<const std::byte>)> on_body;
};

// Prepares the HTTP layer for the whole process. The program calls it once at
// start-up before any other thread; later calls do nothing.
void init_https();

// Runs the request to its end; the response on success, after the whole body went
// to the sink.
[[nodiscard]] std::expected<HttpsResponse, HttpsError> https_get(const HttpsRequest& request, HttpsSink& sink);

}  // namespace quarn::platform::net

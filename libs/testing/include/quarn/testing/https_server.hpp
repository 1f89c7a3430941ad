#pragma once
// A loopback HTTPS server for tests and benchmarks: a self-signed certificate for
// 127.0.0.1 made when it starts (written as a CA file the client can trust), port 0
// on 127.0.0.1, and scripted routes that misbehave on request. Every wait inside is
// bounded, and the server stops itself when the object goes.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace quarn::test {

// A body of `size` bytes that depends only on `seed`, made as it is sent.
struct GeneratedBody {
  std::uint64_t size = 0;
  std::uint64_t seed = 1;
};

// The generated body's bytes from `offset` on, into `out`.
void fill_generated_body(const GeneratedBody& body, std::uint64_t offset, std::span<std::byte> out);
// SHA-256 of the whole generated body, 64 lower-case hexadecimal digits.
[[nodiscard]] std::string generated_body_sha256(const GeneratedBody& body);

struct Route {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::variant<std::string, GeneratedBody> body;
  // Body bytes per write, and the pause before each write after the first.
  std::size_t chunk_size = 64 * 1024;
  std::chrono::milliseconds delay_between_chunks{0};
  std::chrono::milliseconds delay_before_headers{0};
  // After this many body bytes the server goes silent (until the client leaves or
  // the server stops), or drops the connection.
  std::optional<std::uint64_t> stall_after;
  std::optional<std::uint64_t> close_after;
};

// A redirect to `location` with the given 3xx status.
[[nodiscard]] Route redirect_route(std::string location, int status = 302);

class HttpsTestServer {
 public:
  // Writes the certificate to `folder`/"test-ca.pem". Throws when it cannot start:
  // a test cannot go on without it.
  explicit HttpsTestServer(const std::filesystem::path& folder);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Paths not routed answer 404.
  void route(std::string path, Route route);

  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  // "https://127.0.0.1:{port}", and that followed by `path`.
  [[nodiscard]] std::string base_url() const;
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] const std::filesystem::path& ca_file() const noexcept { return ca_file_; }

  // Requests read so far, in all and for one path.
  [[nodiscard]] std::uint64_t requests() const;
  [[nodiscard]] std::uint64_t requests(std::string_view path) const;
  // Waits (at most `bound`) until `count` responses have reached their stall point.
  [[nodiscard]] bool wait_for_stalls(std::uint64_t count, std::chrono::milliseconds bound) const;

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);
  [[nodiscard]] Route route_for(const std::string& path, bool& found) const;

  std::unique_ptr<Tls> tls_;
  std::filesystem::path ca_file_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Route, std::less<>> routes_;
  std::map<std::string, std::uint64_t, std::less<>> counts_;
  std::uint64_t total_requests_ = 0;
  std::uint64_t stalls_ = 0;

  std::vector<std::thread> connections_;  // under mutex_
  std::thread acceptor_;
};

}  // namespace quarn::test

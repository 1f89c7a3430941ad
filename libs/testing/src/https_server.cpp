/*
 * Serves scripted HTTP answers over TLS on the loopback address, one request per connection. The
 * constructor makes the certificate, writes it out for clients, opens the listening socket and
 * starts the accepting thread, which gives each connection a thread of its own. That thread reads
 * the request head, copies the matching route and sends it in chunks, stalling or dropping where
 * the route says so. Sockets are non-blocking and waits are cut into short slices, so the stop
 * flag is noticed soon. Routes, counters and the thread list share one mutex, which is not held
 * during network work.
 */
#include "quarn/testing/https_server.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "quarn/platform/process.hpp"

namespace quarn::test {
namespace {

using Clock = std::chrono::steady_clock;

// A step that makes no progress for this long ends the connection.
constexpr auto kStepBound = std::chrono::seconds(10);
// A stalled response waits for the client at most this long.
constexpr auto kStallBound = std::chrono::seconds(60);
// Longest single wait before the stop flag is looked at again, so it bounds how late a waiting
// thread notices the server's end.
constexpr auto kPollSlice = std::chrono::milliseconds(50);
constexpr std::size_t kMaxRequestHead = 16 * 1024;

// The SplitMix64 step: neighbouring inputs give unrelated words, so a body can be made from a
// plain word index.
std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

[[noreturn]] void fail_with_openssl_error(const std::string& what) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error("test HTTPS server: " + what + ": " + text);
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Waits until `fd` is ready for `events`; false once the server stops or the
// deadline passes.
bool wait_fd(int fd, short events, const std::atomic<bool>& stopping, Clock::time_point deadline) {
  while (!stopping.load()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto slice = std::min<Clock::duration>(kPollSlice, deadline - now);
    pollfd p{fd, events, 0};
    // Rounded up to whole milliseconds: a remainder of 0.3 ms cast down would poll with 0 and spin
    // until the deadline.
    const int r = ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (r > 0) return true;
    // A signal only interrupts the wait. It goes round again with the same deadline.
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

// Runs one TLS call until it gets somewhere: its result when positive, 0 when the
// peer closed, -1 on failure, stop or the deadline.
template <class Call>
int tls_call(SSL* ssl, int fd, const std::atomic<bool>& stopping, Call call) {
  // Set once per call, so retries share the ten seconds. A long body gets a new bound with each
  // write.
  const auto deadline = Clock::now() + kStepBound;
  for (;;) {
    const int r = call();
    if (r > 0) return r;
    const int e = SSL_get_error(ssl, r);
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    // TLS may need to read in order to write and the other way round, so the wait follows what
    // OpenSSL asks for, not the kind of call.
    short events = 0;
    if (e == SSL_ERROR_WANT_READ)
      events = POLLIN;
    else if (e == SSL_ERROR_WANT_WRITE)
      events = POLLOUT;
    else
      return -1;
    if (!wait_fd(fd, events, stopping, deadline)) return -1;
  }
}

bool write_all(SSL* ssl, int fd, const std::atomic<bool>& stopping, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const int n = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    // OpenSSL wants a retried write to repeat the same bytes and length. Both stay fixed here
    // until the call succeeds, and only then does the span move on.
    const int r = tls_call(ssl, fd, stopping, [&] { return SSL_write(ssl, bytes.data(), n); });
    if (r <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(r));
  }
  return true;
}

// Sleeps for `pause`, waking early when the server stops.
void pause_for(std::chrono::milliseconds pause, const std::atomic<bool>& stopping) {
  const auto end = Clock::now() + pause;
  while (!stopping.load() && Clock::now() < end)
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollSlice, end - Clock::now()));
}

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool add_extension(X509* cert, int nid, const char* value) {
  // The certificate is both issuer and subject. The "hash" key identifier is computed from the
  // subject's public key through this context, so the key must be set before.
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not it was added.
  X509_EXTENSION_free(ext);
  return added;
}

}  // namespace

void fill_generated_body(const GeneratedBody& body, std::uint64_t offset, std::span<std::byte> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    const std::uint64_t at = offset + i;
    // Each eight-byte word depends only on the seed and its index, so any offset can be filled
    // without the bytes before it. Offset 13 is byte 5 of word 1: bytes 13 to 15 are written
    // singly, and from 16 on whole words are copied.
    const std::uint64_t word = mix(body.seed * 0x2545f4914f6cdd1dull + at / 8);
    const std::size_t lane = static_cast<std::size_t>(at % 8);
    if (lane == 0 && out.size() - i >= 8) {
      std::memcpy(out.data() + i, &word, 8);
      i += 8;
      continue;
    }
    out[i] = static_cast<std::byte>(word >> (8 * lane));
    ++i;
  }
}

std::string generated_body_sha256(const GeneratedBody& body) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  // The buffer size does not affect the digest, since the bytes depend on their offset and not on
  // how they are split.
  std::vector<std::byte> buffer(1 << 20);
  for (std::uint64_t at = 0; at < body.size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), body.size - at));
    fill_generated_body(body, at, std::span(buffer).first(n));
    EVP_DigestUpdate(context, buffer.data(), n);
    at += n;
  }
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.data(), &length);
  EVP_MD_CTX_free(context);
  return hex(digest);
}

Route redirect_route(std::string location, int status) {
  Route r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

struct HttpsTestServer::Tls {
  SSL_CTX* context = nullptr;
  // Freeing a null context does nothing, so this also holds when the constructor throws before
  // making one.
  ~Tls() { SSL_CTX_free(context); }
};

HttpsTestServer::HttpsTestServer(const std::filesystem::path& folder) : tls_(std::make_unique<Tls>()) {
  // A client that leaves mid-body must not end the test program with SIGPIPE.
  platform::ignore_sigpipe_process_wide();

  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) fail_with_openssl_error("no key");
  X509* cert = X509_new();
  // The value 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starting an hour back keeps a small clock difference from making the certificate not yet
  // valid. It ends a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  // CA:TRUE lets the certificate serve as its own trust root, and clients connecting to an IP
  // address check it against the alternative name.
  const bool extended = add_extension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
                        add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
                        add_extension(cert, NID_subject_key_identifier, "hash") &&
                        add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  // Signing comes last because the signature covers every field set above.
  if (!extended || X509_sign(cert, key, EVP_sha256()) == 0) fail_with_openssl_error("no certificate");

  ca_file_ = folder / "test-ca.pem";
  std::FILE* out = std::fopen(ca_file_.c_str(), "w");
  // The close is checked too, as a buffered write may fail only there.
  if (out == nullptr || PEM_write_X509(out, cert) != 1 || std::fclose(out) != 0)
    fail_with_openssl_error("cannot write " + ca_file_.string());

  tls_->context = SSL_CTX_new(TLS_server_method());
  if (tls_->context == nullptr) fail_with_openssl_error("no TLS context");
  SSL_CTX_set_min_proto_version(tls_->context, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate(tls_->context, cert) != 1 || SSL_CTX_use_PrivateKey(tls_->context, key) != 1)
    fail_with_openssl_error("certificate refused");
  SSL_CTX_set_mode(tls_->context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The context holds its own references to both, so these can go.
  X509_free(cert);
  EVP_PKEY_free(key);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // Saved first, because close may change errno.
    const std::string why = std::strerror(errno);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("test HTTPS server: cannot listen on 127.0.0.1: " + why);
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the socket, context and port that the threads use are ready.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsTestServer::~HttpsTestServer() {
  stopping_.store(true);
  changed_.notify_all();
  // Joined before the connection list is taken, so no thread can be added to it afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // Moved out so that the joins run without the lock: a connection still being served needs the
    // mutex to finish.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void HttpsTestServer::route(std::string path, Route route) {
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(std::move(path), std::move(route));
}

std::string HttpsTestServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string HttpsTestServer::url(std::string_view path) const { return base_url() + std::string(path); }

std::uint64_t HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return total_requests_;
}

std::uint64_t HttpsTestServer::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

bool HttpsTestServer::wait_for_stalls(std::uint64_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return stalls_ >= count; });
}

// Returns a copy, so a slow response holds no lock and a later route() does not change an answer
// already under way.
Route HttpsTestServer::route_for(const std::string& path, bool& found) const {
  std::lock_guard lock(mutex_);
  const auto it = routes_.find(path);
  found = it != routes_.end();
  if (found) return it->second;
  Route missing;
  missing.status = 404;
  missing.body = std::string("not found\n");
  return missing;
}

void HttpsTestServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(kPollSlice.count()));
    if (r <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Finished threads stay in the list until the destructor joins them.
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(tls_->context);
  bool orderly = true;
  // Every exit from here on goes through this. The close notice is sent only while the session is
  // in order, and the descriptor is closed here because SSL_free does not close one given by
  // SSL_set_fd.
  const auto finish = [&] {
    if (orderly) (void)SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  };
  SSL_set_fd(ssl, fd);
  if (tls_call(ssl, fd, stopping_, [&] { return SSL_accept(ssl); }) <= 0) {
    orderly = false;
    return finish();
  }

  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = tls_call(ssl, fd, stopping_, [&] { return SSL_read(ssl, buffer, sizeof buffer); });
    // The size is checked before appending, so a head can reach 16 KiB plus one buffer before the
    // connection ends.
    if (n <= 0 || head.size() > kMaxRequestHead) return finish();
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return finish();
  // "GET /a HTTP/1.1" has its spaces at 3 and 6, which gives "/a". A query string stays part of
  // the path for both routing and counting.
  const std::string path = head.substr(first_space + 1, second_space - first_space - 1);
  bool found = false;
  const Route route = route_for(path, found);
  {
    // Counted before any byte of the answer goes out, so a client that has its response finds its
    // request in the counters. Unrouted paths count too.
    std::lock_guard lock(mutex_);
    ++total_requests_;
    ++counts_[path];
    changed_.notify_all();
  }

  const std::uint64_t size = std::holds_alternative<std::string>(route.body) ? std::get<std::string>(route.body).size()
                                                                             : std::get<GeneratedBody>(route.body).size;
  if (route.delay_before_headers.count() > 0) pause_for(route.delay_before_headers, stopping_);
  std::string response = "HTTP/1.1 " + std::to_string(route.status) + " " + std::string(reason(route.status)) + "\r\n";
  // States the full size even when the body will be cut short, so the client can tell that bytes
  // are missing.
  response += "Content-Length: " + std::to_string(size) + "\r\n";
  response += "Connection: close\r\n";
  for (const auto& [key, value] : route.headers) response += key + ": " + value + "\r\n";
  response += "\r\n";
  if (!write_all(ssl, fd, stopping_, std::as_bytes(std::span(response)))) return finish();

  // The earlier of the two cut points wins: with 100 bytes, a stall at 40 and a close at 60, 40
  // bytes go out and the stall follows. A point beyond the body's size has no effect.
  std::uint64_t limit = size;
  if (route.stall_after) limit = std::min(limit, *route.stall_after);
  if (route.close_after) limit = std::min(limit, *route.close_after);
  // At least one byte, since a chunk size of 0 would never advance the loop.
  std::vector<std::byte> chunk(std::max<std::size_t>(route.chunk_size, 1));
  for (std::uint64_t sent = 0; sent < limit && !stopping_.load();) {
    if (sent > 0 && route.delay_between_chunks.count() > 0) pause_for(route.delay_between_chunks, stopping_);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - sent));
    const std::span part = std::span(chunk).first(n);
    if (const auto* text = std::get_if<std::string>(&route.body))
      std::memcpy(part.data(), text->data() + sent, n);
    else
      fill_generated_body(std::get<GeneratedBody>(route.body), sent, part);
    if (!write_all(ssl, fd, stopping_, part)) return finish();
    sent += n;
  }

  // Tested before the close, so a route with both at the same byte stalls.
  if (route.stall_after && *route.stall_after == limit) {
    {
      std::lock_guard lock(mutex_);
      ++stalls_;
      changed_.notify_all();
    }
    // Silent until the client goes (its close makes the socket readable).
    const auto deadline = Clock::now() + kStallBound;
    while (wait_fd(fd, POLLIN, stopping_, deadline)) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      // Anything the client still sends is read and dropped. Only its leaving or an error ends the
      // wait before the deadline or the server's stop.
      if (n <= 0 && SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) break;
    }
    orderly = false;
    return finish();
  }
  if (route.close_after && *route.close_after == limit) {
    // Dropped without TLS's close notice, as a broken connection would be.
    orderly = false;
    ::shutdown(fd, SHUT_RDWR);
  }
  finish();
}

}  // namespace quarn::test

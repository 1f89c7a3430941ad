/*
 * Fetches one HTTPS address with libcurl and hands the answer to the caller's sink piece by piece.
 * https_get sets up a handle and blocks in curl_easy_perform, while libcurl calls back into
 * on_header, on_write and on_progress on the same thread. These share one Transfer, where a
 * callback that ends the request notes why, because libcurl itself only reports that a callback
 * failed. Afterwards https_get reads those notes first, then libcurl's code, and returns the final
 * response or an HttpsError.
 */
#include "quarn/platform/net/https.hpp"

#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/core.h>

#include "quarn/platform/ascii.hpp"

namespace quarn::platform::net {
namespace {

using Kind = HttpsError::Kind;

// libcurl hands the body over in pieces of this size at most.
constexpr long kReceiveBuffer = 256 * 1024;

// Lives on https_get's stack for one request and reaches the callbacks as their user pointer. It
// holds references, so the request and the sink must outlast the transfer.
struct Transfer {
  Transfer(const HttpsRequest& r, HttpsSink& s, CURL* c) : request(r), sink(s), curl(c) {}
  const HttpsRequest& request;
  HttpsSink& sink;
  CURL* curl = nullptr;
  bool location_seen = false;  // in the header block being read
  // Empty until the final response's header block has ended; on_write and https_get both rely on
  // that.
  std::optional<HttpsResponse> response;
  bool status_refused = false;
  bool stopped = false;
  bool cancelled = false;

  // Relaxed is enough, as the flag stands alone and no other data is read on the strength of it.
  [[nodiscard]] bool cancel_set() const noexcept {
    return request.cancel != nullptr && request.cancel->load(std::memory_order_relaxed);
  }
};

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && equals_ascii_lower(line.substr(0, prefix.size()), prefix);
}

// A header block ends with its blank line; only then is the response's status
// known to belong to the final response (not an interim 1xx, not a redirect that
// libcurl goes on to follow).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // A status line opens a new block, so a Location from an earlier redirect must not count for
  // this one.
  if (line.starts_with("HTTP/")) {
    t.location_seen = false;
    return length;
  }
  if (starts_with_nocase(line, "location:")) t.location_seen = true;
  if (line != "\r\n" && line != "\n") return length;

  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return length;
  // A 302 with a Location waits for the next block, while a 304 without one is itself final and
  // goes on to the sink.
  if (code >= 300 && code < 400 && t.location_seen) return length;
  HttpsResponse response;
  response.status = code;
  // Stays negative when the server announced no length, and content_length is then left as it was.
  curl_off_t announced = -1;
  if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
    response.content_length = static_cast<std::uint64_t>(announced);
  const char* url = nullptr;
  if (curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) response.url = url;
  // Stored before the status check, because https_get takes the refused status from here.
  t.response = std::move(response);
  // Returning 0 instead of the length makes libcurl abort, so the body of a 404 page, for example,
  // is not passed to the sink.
  if (code >= 400) {
    t.status_refused = true;
    return 0;
  }
  // Lets the receiver decline on status, length or address before it gets any body.
  if (t.sink.on_response && !t.sink.on_response(*t.response)) {
    t.stopped = true;
    return 0;
  }
  return length;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before the sink is called, so a cancelled request delivers no further data.
  if (t.cancel_set()) {
    t.cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // A body with no final response before it is one we did not ask for.
  if (!t.response) {
    t.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t.sink.on_body && !t.sink.on_body(std::span(reinterpret_cast<const std::byte*>(data), length))) {
    t.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// libcurl also calls this while no data arrives, which lets a cancel end a stalled connection; a
// nonzero return aborts the transfer. Negative counts are passed on as 0.
int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel_set()) {
    t.cancelled = true;
    return 1;
  }
  if (t.request.progress)
    t.request.progress(static_cast<std::uint64_t>(received < 0 ? 0 : received),
                       static_cast<std::uint64_t>(total < 0 ? 0 : total));
  return 0;
}

// Sorts the failures that no callback caused. A redirect to plain http ends as an unsupported
// protocol and so as Refused, and a transfer below the low-speed limit for too long counts as
// Timeout. Codes not listed become Transfer.
Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return Kind::Timeout;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_URL_MALFORMAT: return Kind::Refused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return Kind::Tls;
    default: return Kind::Transfer;
  }
}

struct EasyHandle {
  CURL* curl = curl_easy_init();
  // curl_easy_cleanup accepts null, so a failed init needs no check here.
  ~EasyHandle() { curl_easy_cleanup(curl); }
  EasyHandle() = default;
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

}  // namespace

std::string HttpsError::message() const {
  switch (kind) {
    case Kind::Status: return fmt::format("the server answered HTTP {} for {}", status, url);
    case Kind::Cancelled: return "cancelled";
    case Kind::Stopped: return detail.empty() ? std::string("stopped by the receiver") : detail;
    default: return detail.empty() ? fmt::format("request for {} failed", url) : fmt::format("{} ({})", detail, url);
  }
}

// The global setup has to finish before any handle is made; call_once makes threads that arrive
// together wait for the first one.
void init_https() {
  static std::once_flag once;
  std::call_once(once, [] { (void)curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<HttpsResponse, HttpsError> https_get(const HttpsRequest& request, HttpsSink& sink) {
  init_https();
  const auto fail = [&](Kind kind, std::string detail, long status = 0) {
    return std::unexpected(HttpsError{kind, status, request.url, std::move(detail)});
  };
  EasyHandle handle;
  if (handle.curl == nullptr) return fail(Kind::Setup, "could not start the HTTP client");
  CURL* curl = handle.curl;
  Transfer transfer(request, sink, curl);
  char error_text[CURL_ERROR_SIZE] = {};

  const std::string ca_file = request.ca_file ? request.ca_file->string() : std::string();
  // Once one option fails, the rest are skipped through the short circuit and the request is not
  // sent. A new option belongs in the same chain.
  bool set = curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  // Libcurl refuses every other scheme for the request and for each redirect.
  set = set && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!ca_file.empty()) set = set && curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str()) == CURLE_OK;
  set = set &&
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count())) == CURLE_OK;
  // A transfer fails when it stays under this many bytes per second for the low-speed time.
  // Without a total timeout, a long download may therefore run on as long as it keeps moving.
  set = set && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes)) == CURLE_OK;
  set = set &&
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count())) == CURLE_OK;
  if (request.total_timeout)
    set = set &&
          curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count())) == CURLE_OK;
  // No signals from worker threads (libcurl would use SIGALRM for its resolver).
  set = set && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str()) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
  // A proxy's answer to CONNECT is not the server's response.
  set = set && curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_write) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  // libcurl leaves progress off by default, and on_progress would then not be called.
  set = set && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  if (!set) return fail(Kind::Setup, "the HTTP client refused its settings");

  const CURLcode code = curl_easy_perform(curl);
  // The notes come before the code: an abort from a callback also gives an error code, which
  // kind_of would report as a plain Transfer failure.
  if (transfer.cancelled) return fail(Kind::Cancelled, "cancelled");
  if (transfer.status_refused) return fail(Kind::Status, {}, transfer.response->status);
  if (transfer.stopped) return fail(Kind::Stopped, {});
  if (code != CURLE_OK) {
    // The error buffer has the more specific words but can be empty, so the code's general text
    // stands in.
    std::string words = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    return fail(kind_of(code), std::move(words));
  }
  if (!transfer.response) return fail(Kind::Transfer, "the server sent no response");
  return std::move(*transfer.response);
}

}  // namespace quarn::platform::net

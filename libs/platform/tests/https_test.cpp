// The HTTPS client against the loopback test server: streaming, the final status,
// redirects kept to https, certificate checks, cancel and the dead-transfer limits.
#include "quarn/platform/net/https.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/platform/sha256.hpp"
#include "quarn/testing/https_server.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::platform::net {
namespace {

using namespace std::chrono_literals;
using Kind = HttpsError::Kind;

// Writes the high four bits of each byte first, so 0xe3 becomes "e3" and 32 bytes become 64
// characters.
std::string hex(const std::array<std::byte, 32>& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::byte b : digest) {
    out += digits[static_cast<unsigned>(b) >> 4];
    out += digits[static_cast<unsigned>(b) & 15u];
  }
  return out;
}

// What a transfer handed to its sink.
struct Recorder {
  // One entry for each call of on_response, so a test can tell a single call from none or several.
  std::vector<HttpsResponse> responses;
  std::uint64_t bytes = 0;
  Sha256 digest;
  // The callbacks hold `this`, so the Recorder must stay in place and outlive the transfer that
  // uses its sink.
  HttpsSink sink() {
    return HttpsSink{.on_response =
                         [this](const HttpsResponse& r) {
                           responses.push_back(r);
                           // True lets the transfer go on; false would end it with Kind::Stopped.
                           return true;
                         },
                     .on_body =
                         [this](std::span<const std::byte> b) {
                           bytes += b.size();
                           digest.update(b);
                           return true;
                         }};
  }
};

class Https : public ::testing::Test {
 protected:
  HttpsRequest request(std::string_view path) const {
    HttpsRequest r;
    r.url = server.url(path);
    // The test server's certificate is accepted only through this file; without it the request
    // ends with Kind::Tls.
    r.ca_file = server.ca_file();
    return r;
  }
  // Must stay declared before the server, which is built from this folder's path and has to be
  // destroyed first.
  test::ScratchDir dir{"https"};
  test::HttpsTestServer server{dir.path()};
};

TEST_F(Https, StreamsTheBodyAfterTheFinalHeaders) {
  // 3 MiB and 17 bytes, 3145745 in all, so the body does not end on a round block size.
  const test::GeneratedBody body{3 * 1024 * 1024 + 17, 5};
  server.route("/model.bin", test::Route{.body = body});
  Recorder got;
  HttpsSink sink = got.sink();
  std::uint64_t last_progress = 0;
  HttpsRequest r = request("/model.bin");
  r.progress = [&](std::uint64_t received, std::uint64_t) { last_progress = received; };
  const auto response = https_get(r, sink);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->content_length, body.size);
  ASSERT_EQ(got.responses.size(), 1u);
  EXPECT_EQ(got.bytes, body.size);
  // The digest is fed piece by piece as the body arrives, so a lost, repeated or reordered piece
  // shows here even when the byte count is right.
  EXPECT_EQ(hex(got.digest.finish()), test::generated_body_sha256(body));
  EXPECT_EQ(last_progress, body.size);
  EXPECT_EQ(server.requests("/model.bin"), 1u);
}

TEST_F(Https, AnErrorStatusEndsTheTransferBeforeTheSinkHearsOfIt) {
  server.route("/gone", test::Route{.status = 500, .body = std::string("broken")});
  // "/missing" has no route, so the server answers 404 by itself, while "/gone" answers 500 with a
  // body.
  for (const std::string path : {"/missing", "/gone"}) {
    Recorder got;
    HttpsSink sink = got.sink();
    const auto response = https_get(request(path), sink);
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error().kind, Kind::Status) << path;
    EXPECT_EQ(response.error().status, path == "/gone" ? 500 : 404);
    EXPECT_NE(response.error().message().find(path == "/gone" ? "HTTP 500" : "HTTP 404"), std::string::npos)
        << response.error().message();
    EXPECT_TRUE(got.responses.empty()) << path;
    // The body "broken" was sent with the 500, but none of it may reach the sink.
    EXPECT_EQ(got.bytes, 0u) << path;
  }
}

TEST_F(Https, RedirectsAreFollowedOnlyToHttps) {
  server.route("/final", test::Route{.body = std::string("model bytes")});
  test::Route redirect = test::redirect_route(server.url("/final"));
  // A longer text than the final body, so that any of it reaching the sink would change the byte
  // count checked below.
  redirect.body = std::string("the redirect's own body is not the final one");
  server.route("/moved", redirect);
  server.route("/to-plain", test::redirect_route("http://127.0.0.1:" + std::to_string(server.port()) + "/final"));
  // Redirects to itself, so only a cap on the number of redirects can end it.
  server.route("/loop", test::redirect_route(server.url("/loop"), 307));

  Recorder got;
  HttpsSink sink = got.sink();
  const auto moved = https_get(request("/moved"), sink);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->url, server.url("/final"));
  ASSERT_EQ(got.responses.size(), 1u) << "the redirect's own headers are not the final response";
  // The length of "model bytes" alone.
  EXPECT_EQ(got.bytes, 11u);
  EXPECT_EQ(server.requests("/final"), 1u);

  for (const std::string path : {"/to-plain", "/loop"}) {
    Recorder none;
    HttpsSink refused_sink = none.sink();
    const auto refused = https_get(request(path), refused_sink);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().kind, Kind::Refused) << path << ": " << refused.error().message();
    EXPECT_TRUE(none.responses.empty()) << path;
  }
  // The one request is from "/moved" above; following "/to-plain" would have made it two.
  EXPECT_EQ(server.requests("/final"), 1u) << "nothing is fetched over plain http";
  EXPECT_LE(server.requests("/loop"), 6u);

  HttpsRequest plain = request("/final");
  // The same route asked for over plain http from the start, so the refusal does not depend on a
  // redirect.
  plain.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/final";
  Recorder none;
  HttpsSink plain_sink = none.sink();
  const auto refused = https_get(plain, plain_sink);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Refused);
}

TEST_F(Https, AServerOutsideTheTrustedCasIsRefused) {
  server.route("/model.bin", test::Route{.body = std::string("x")});
  HttpsRequest r = request("/model.bin");
  // Leaves the client with its default authorities, which do not include the test server's own.
  r.ca_file.reset();
  Recorder got;
  HttpsSink sink = got.sink();
  const auto response = https_get(r, sink);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Kind::Tls) << response.error().message();
  EXPECT_TRUE(got.responses.empty());
}

// A cancel that went unheard would end the stalled transfer by the client's own
// time-out instead, as another kind of error.
TEST_F(Https, CancelEndsAStalledTransfer) {
  server.route("/stall", test::Route{.body = test::GeneratedBody{1 << 20, 2}, .stall_after = 4096});
  std::atomic<bool> cancel{false};
  HttpsRequest r = request("/stall");
  // The client reads this flag from its own thread while the test sets it, hence the atomic.
  r.cancel = &cancel;
  Recorder got;
  HttpsSink sink = got.sink();
  std::optional<std::expected<HttpsResponse, HttpsError>> result;
  // https_get() blocks until the transfer ends, so it needs a thread of its own for the test to
  // cancel it from outside.
  std::thread client([&] { result = https_get(r, sink); });
  ASSERT_TRUE(server.wait_for_stalls(1, 10s));
  // The server has stopped sending by now, so the client must notice the flag without any new data
  // arriving.
  cancel = true;
  // Only after the join may `result` be read here, since the client thread writes it.
  client.join();
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().kind, Kind::Cancelled);
}

TEST_F(Https, DeadTransfersEnd) {
  server.route("/stall", test::Route{.body = test::GeneratedBody{1 << 20, 2}, .stall_after = 4096});
  // The connection closes after 300000 of 1048576 bytes. Such a short body must be an error, not a
  // success with less data.
  server.route("/cut", test::Route{.body = test::GeneratedBody{1 << 20, 3}, .close_after = 300000});
  HttpsRequest stalled = request("/stall");
  // libcurl averages the speed over the last few seconds, so the limit is set above
  // what the first burst leaves in that average.
  stalled.low_speed_bytes = 1 << 20;
  // With the limit above, the transfer has to end once it stays below 1 MiB a second for one
  // second.
  stalled.low_speed_time = 1s;
  Recorder got;
  HttpsSink sink = got.sink();
  const auto slow = https_get(stalled, sink);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, Kind::Timeout) << slow.error().message();

  const auto cut = https_get(request("/cut"), sink);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, Kind::Transfer) << cut.error().message();

  // Nothing listens on a port once its server has gone.
  std::string closed_url;
  {
    // Starting a server and letting it go gives a port that was in use a moment ago, with no need
    // to guess a free one.
    test::HttpsTestServer gone(dir.path());
    closed_url = gone.url("/x");
  }
  HttpsRequest refused = request("/x");
  refused.url = closed_url;
  const auto nobody = https_get(refused, sink);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().kind, Kind::Connect) << nobody.error().message();
}

TEST_F(Https, ASinkThatStopsEndsTheTransfer) {
  server.route("/model.bin", test::Route{.body = test::GeneratedBody{4 << 20, 4}});
  std::uint64_t seen = 0;
  HttpsSink sink{.on_response = [](const HttpsResponse&) { return true; },
                 .on_body =
                     [&](std::span<const std::byte> b) {
                       seen += b.size();
                       // False from the call that brings the total to 100000 or more; that last
                       // piece is still counted in `seen`.
                       return seen < 100000;
                     }};
  const auto response = https_get(request("/model.bin"), sink);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Kind::Stopped);
  // Less than the whole 4 MiB shows that the transfer was cut off, not read to its end and then
  // reported as stopped.
  EXPECT_LT(seen, 4u << 20);
}

// The last text is 56 bytes long. SHA-256 adds at least 9 bytes of padding and length, which no
// longer fit in the same 64-byte block, so this case needs a second one.
TEST(Sha256, KnownDigestsInOneOrManyPieces) {
  const struct {
    std::string text;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    Sha256 whole;
    whole.update(std::as_bytes(std::span(c.text)));
    EXPECT_EQ(hex(whole.finish()), c.digest) << c.text;
    Sha256 pieces;
    // One byte at a time makes the digest gather its blocks across calls. The empty text makes no
    // call at all, so finish() must also work without any update.
    for (const char& ch : c.text) pieces.update(std::as_bytes(std::span(&ch, 1)));
    EXPECT_EQ(hex(pieces.finish()), c.digest) << c.text;
    // finish() starts over.
    whole.update(std::as_bytes(std::span(c.text)));
    EXPECT_EQ(hex(whole.finish()), c.digest) << c.text;
  }
}

}  // namespace
}  // namespace quarn::platform::net

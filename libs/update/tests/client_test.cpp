// One check against the loopback HTTPS server, and the evaluation after the read:
// versions, channels, the origin rule and its warning, and the failures' texts.
#include "quarn/update/client.hpp"

#include <chrono>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "quarn/log/log.hpp"
#include "quarn/log/logger.hpp"
#include "quarn/testing/https_server.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/update/build.hpp"

namespace quarn::update {
namespace {

constexpr std::string_view kWarning = "ignoring a download URL that is not served by the manifest's own origin";

// The static's initialiser runs once per process, so any number of tests can call this and share
// one log.
void start_logging() {
  static const bool started = [] {
    const auto& dir = test::program_scratch_dir();
    log::init_logging(log::LogConfig::create(dir / "logs", dir / "reports", "0.0.3"));
    return true;
  }();
  (void)started;
}

// Warnings of the client logged since the last call.
int client_warnings() {
  // How many matching records earlier calls have counted. It lasts across tests, so a test that
  // may follow other warnings calls the function once to start from zero.
  static std::size_t seen = 0;
  log::flush_logging();
  int count = 0;
  std::size_t index = 0;
  for (const auto& r : log::breadcrumbs(512)) {
    // The index moves only for a matching record, because it comes last in the condition. With two
    // seen and three matches in the log, only the third is counted. This needs the earlier matches
    // to be still among the breadcrumbs.
    if (r.target == "quarn_update::client" && r.level == log::Level::warn && r.message == kWarning && ++index > seen)
      ++count;
  }
  seen = index;
  return count;
}

// Gives each test its own server and a stable client pointed at it. A test sets the reply with
// serve() and runs the whole check over HTTPS with check().
class UpdateServer : public ::testing::Test {
 protected:
  UpdateServer() : dir_("update-client"), server_(dir_.path()) {
    start_logging();
    client_ = UpdateClient::for_server(server_.base_url(), UpdateChannel::Stable);
    // Lets the client accept the test server's certificate in place of the system's bundle.
    client_.ca_file = server_.ca_file();
  }

  // Answers at the stable path only, so client_ has to stay on that channel.
  void serve(std::string body, int status = 200) {
    test::Route route;
    route.status = status;
    route.body = std::move(body);
    server_.route("/quarn/manifest.json", std::move(route));
  }
  UpdateAnswer check() { return check_for_update(client_, kAppVersion); }

  // Declared before the server, which is built from its path and must be destroyed first.
  test::ScratchDir dir_;
  test::HttpsTestServer server_;
  UpdateClient client_;
};

TEST(UpdateClientBuild, ConstantsOfTheBuild) {
  const UpdateClient c = UpdateClient::for_build();
  EXPECT_EQ(c.manifest_url, std::string(update_server_base()) + "/quarn/manifest.json");
  EXPECT_EQ(c.release_page_url, std::string(update_server_base()) + "/quarn");
  EXPECT_EQ(c.timeout, std::chrono::seconds(10));
  EXPECT_EQ(c.channel, UpdateChannel::Stable);
  EXPECT_FALSE(c.ca_file.has_value());
  EXPECT_TRUE(update_server_base().starts_with("https://"));
  // Holds for builds without _WIN32, where the key is the Linux one.
  EXPECT_EQ(kPlatformKey, "linux-x86_64");
  EXPECT_EQ(UpdateClient::for_server("https://h", UpdateChannel::Nightly).manifest_url,
            "https://h/quarn/nightly/manifest.json");
}

TEST_F(UpdateServer, VersionsDecideTheAnswer) {
  struct Case {
    const char* version;
    bool available;
  };
  // All are measured against 0.0.3. The candidate "0.0.3-rc.1" ranks below that release, while
  // "0.0.3+build.5" ranks above it because any metadata beats none.
  const Case cases[] = {{"0.0.3", false}, {"v0.0.3", false}, {" 0.0.3 ", false}, {"0.0.3-rc.1", false},
                        {"0.0.4", true},  {"0.1.0", true},   {"1.0.0", true},    {"0.0.3+build.5", true}};
  for (const Case& c : cases) {
    serve(fmt::format(R"({{"version": "{}", "notes": "N"}})", c.version));
    const auto answer = check();
    ASSERT_TRUE(answer.has_value()) << c.version << ": " << answer.error().message();
    // The outer value says that the check worked, the inner one that there is something to offer.
    EXPECT_EQ(answer->has_value(), c.available) << c.version;
    if (*answer) {
      // The offer keeps the text as written, even where parsing would have trimmed it.
      EXPECT_EQ((*answer)->version, c.version);
      EXPECT_EQ((*answer)->notes, "N");
      EXPECT_EQ((*answer)->url, server_.url("/quarn"));  // no platforms: the release page
    }
  }
  EXPECT_EQ(client_warnings(), 0);
}

TEST_F(UpdateServer, DownloadAddressFollowsTheOriginRule) {
  const std::string base = server_.base_url();
  // Differs from the base in letter case only, to show that origins are compared in lower case
  // while the address is handed on unchanged.
  const std::string upper = "HTTPS://127.0.0.1:" + std::to_string(server_.port());
  struct Case {
    std::string url;
    bool accepted;
  };
  // The refused ones differ from the manifest's origin in host, in port and in scheme, and the
  // last is relative and so has no origin at all.
  const Case cases[] = {
      {base + "/files/quarn.tar.xz", true},
      {upper + "/files/Q.tar.xz", true},
      {"https://example.com/quarn.tar.xz", false},
      {"https://127.0.0.1:1/quarn.tar.xz", false},
      {"http://127.0.0.1:" + std::to_string(server_.port()) + "/q", false},
      {"/files/quarn.tar.xz", false},
  };
  (void)client_warnings();
  for (const Case& c : cases) {
    // The other-os entry has an address of the right origin, so picking the wrong platform would
    // show up in the result. Doubled braces are literal braces to fmt.
    serve(fmt::format(R"({{"version": "0.0.4", "platforms": {{"{}": {{"url": "{}"}}, "other-os": {{"url": "{}"}}}}}})",
                      kPlatformKey, c.url, base + "/other"));
    const auto answer = check();
    ASSERT_TRUE(answer.has_value() && answer->has_value()) << c.url;
    EXPECT_EQ((*answer)->url, c.accepted ? c.url : server_.url("/quarn")) << c.url;
    // Each call counts only what this round logged: one warning per refused address.
    EXPECT_EQ(client_warnings(), c.accepted ? 0 : 1) << c.url;
  }
  // Another platform's entry alone never becomes the offer.
  serve(fmt::format(R"({{"version": "0.0.4", "platforms": {{"windows-x86_64": {{"url": "{}/w.msi"}}}}}})", base));
  const auto other = check();
  ASSERT_TRUE(other.has_value() && other->has_value());
  EXPECT_EQ((*other)->url, server_.url("/quarn"));
  // Without an entry for this platform the origin rule is not reached, so there is nothing to warn
  // about.
  EXPECT_EQ(client_warnings(), 0);
}

TEST_F(UpdateServer, ServerFaultsAreHttpFailures) {
  for (int status : {404, 500}) {
    // The body is a valid, newer manifest, so only the status can make the check fail.
    serve(R"({"version": "0.0.4"})", status);
    const auto answer = check();
    ASSERT_FALSE(answer.has_value()) << status;
    EXPECT_EQ(answer.error().message(), "could not access update server");
    ASSERT_TRUE(answer.error().https.has_value());
    EXPECT_EQ(answer.error().https->status, status);
    // The short message hides the status from people; the cause passes on the client's own words.
    EXPECT_EQ(answer.error().cause()->message(), answer.error().https->message());
  }
  // A redirect off https is refused, one to another https path is followed.
  server_.route("/quarn/manifest.json",
                test::redirect_route("http://127.0.0.1:" + std::to_string(server_.port()) + "/m"));
  const auto plain = check();
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().message(), "could not access update server");
  server_.route("/quarn/manifest.json", test::redirect_route(server_.url("/moved.json")));
  test::Route moved;
  // The version is the installed one, so a followed redirect ends in success without an offer,
  // which differs from both a failure and an update.
  moved.body = std::string(R"({"version": "0.0.3"})");
  server_.route("/moved.json", std::move(moved));
  const auto followed = check();
  ASSERT_TRUE(followed.has_value()) << followed.error().message();
  EXPECT_FALSE(followed->has_value());
}

TEST_F(UpdateServer, AStalledReplyEndsAtTheTimeOut) {
  test::Route route;
  route.body = std::string(R"({"version": "0.0.4", "notes": ")") + std::string(1000, 'x') + "\"}";
  route.stall_after = 10;
  server_.route("/quarn/manifest.json", std::move(route));
  // Far below the default of ten seconds, so the test ends soon and shows that the client's own
  // time-out reaches the request.
  client_.timeout = std::chrono::milliseconds(600);
  const auto answer = check();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "could not access update server");
  ASSERT_TRUE(answer.error().https.has_value());
  EXPECT_EQ(answer.error().https->kind, platform::net::HttpsError::Kind::Timeout);
}

TEST_F(UpdateServer, BodySizeLimit) {
  // A valid manifest padded with space to exactly the cap is read; one byte more is not.
  const std::string head = R"({"version": "0.0.4"})";
  // The head is 20 bytes, so 10485740 spaces fill it up to the cap. JSON allows space after the
  // value, so the manifest stays valid.
  std::string body = head + std::string(kMaxManifestBytes - head.size(), ' ');
  serve(body);
  const auto at_cap = check();
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error().message();
  EXPECT_TRUE(at_cap->has_value());
  body.push_back(' ');
  serve(body);
  const auto over = check();
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "could not access update server");
  // A body fault has no client error to wrap, so the cause comes from detail.
  EXPECT_EQ(over.error().cause()->message(), "the reply is longer than 10485760 bytes");
}

TEST_F(UpdateServer, BadBodiesAndManifests) {
  struct Case {
    std::string body;
    std::string message;
  };
  // The first four fail in the manifest read: a repeated key, text after the value, a number as
  // version and no version. The byte \xff is caught earlier by the UTF-8 test, hence the server
  // message. The last three are well-formed manifests refused by evaluation, and the version
  // messages quote the text with its space.
  const Case cases[] = {
      {R"({"version": "0.0.4", "notes": "a", "notes": "b"})", "invalid update manifest"},
      {R"({"version": "0.0.4"} {})", "invalid update manifest"},
      {R"({"version": 4})", "invalid update manifest"},
      {R"({"notes": "no version"})", "invalid update manifest"},
      {"{\"version\": \"0.0.4\", \"notes\": \"\xff\"}", "could not access update server"},
      {R"({"version": "0.0.4", "channel": "nightly"})", "update manifest is for the nightly channel, expected stable"},
      {R"({"version": "1.2"})", "Invalid semver version '1.2': expected MAJOR.MINOR.PATCH"},
      {R"({"version": " 01.2.3"})", "Invalid semver version ' 01.2.3': major version has a leading zero"},
  };
  for (const Case& c : cases) {
    serve(c.body);
    const auto answer = check();
    ASSERT_FALSE(answer.has_value()) << c.body;
    EXPECT_EQ(answer.error().message(), c.message) << c.body;
  }
  // Sent again on its own to look past the message, at the cause and the debug text.
  serve(R"({"version": 4})");
  const auto typed = check();
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error().cause()->message(), typed.error().manifest->message());
  EXPECT_NE(typed.error().debug().find("InvalidManifest("), std::string::npos);
}

TEST(UpdateEvaluate, ChannelRuleBeforeVersions) {
  // Evaluation makes no request, so the host only has to serve as text for the addresses.
  UpdateClient stable = UpdateClient::for_server("https://h", UpdateChannel::Stable);
  UpdateManifest m;
  // Would fail as InvalidVersion if versions came first, so a channel mismatch proves the order.
  m.version = "not a version";
  m.channel = UpdateChannel::Nightly;
  const auto mismatch = evaluate_manifest(stable, m, kAppVersion);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().kind, UpdateCheckError::Kind::ChannelMismatch);
  EXPECT_EQ(mismatch.error().debug(), R"(ChannelMismatch { expected: "stable", found: "nightly" })");
  // A nightly client takes a nightly or unstated channel and refuses a stable one.
  UpdateClient nightly = UpdateClient::for_server("https://h", UpdateChannel::Nightly);
  // Readable and newer than 0.0.3, so from here on only the channel can cause a refusal.
  m.version = "0.0.4";
  EXPECT_TRUE(evaluate_manifest(nightly, m, kAppVersion).has_value());
  m.channel.reset();
  EXPECT_TRUE(evaluate_manifest(nightly, m, kAppVersion).has_value());
  m.channel = UpdateChannel::Stable;
  EXPECT_EQ(evaluate_manifest(nightly, m, kAppVersion).error().message(),
            "update manifest is for the stable channel, expected nightly");
}

TEST(UpdateEvaluate, UpToDateNeverLooksAtPlatforms) {
  start_logging();
  (void)client_warnings();
  UpdateClient c = UpdateClient::for_server("https://h", UpdateChannel::Stable);
  UpdateManifest m;
  m.version = "0.0.3";
  // This address would bring a warning if it were examined. A count of zero therefore shows that
  // an equal version returns before the platforms are searched.
  m.platforms[std::string(kPlatformKey)] = PlatformRelease{"https://elsewhere/x", {}, {}};
  const auto answer = evaluate_manifest(c, m, kAppVersion);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(client_warnings(), 0);
}

}  // namespace
}  // namespace quarn::update

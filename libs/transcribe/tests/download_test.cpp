// Downloading a model from the loopback HTTPS server with a test catalogue entry:
// the stored file and its digest, the part file on every road, cancel, dead and
// misbehaving servers, and the job the application holds.
#include "quarn/transcribe/models/download.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "quarn/platform/process.hpp"
#include "quarn/testing/https_server.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/transcribe/models/model_files.hpp"

namespace quarn::transcribe {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1 << 20;

// `sha256sum FILE`'s digest.
std::string sha256sum(const fs::path& file) {
  platform::Command command{.program = "sha256sum", .args = {file.string()}};
  command.stdout_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(command);
  // Failures come back as text in place of a digest, so the comparison in the test fails and shows
  // the reason.
  if (!child) return "cannot run sha256sum: " + child.error().message();
  auto out = platform::read_to_end(child->stdout_pipe());
  (void)child->wait();
  // The tool prints 64 hexadecimal digits and then the file name; only the digits are kept.
  return out ? out->substr(0, 64) : std::string("no output");
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that does not exist gives an empty list through the error code, so "nothing left
  // behind" also holds when the download never made the folder.
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh fixture is built for each test, with its own folder, server, request count and cancel
// flag. A test sets the route, adjusts the entry or the host if it needs to, and then calls run.
class Download : public ::testing::Test {
 protected:
  // The entry describes the generated body exactly, and the host trusts the test server's own
  // certificate. Tests that want a mismatch change one side of this afterwards.
  void SetUp() override {
    digest = test::generated_body_sha256(body);
    entry = SpeechModelSpec{id, "Test model", digest, body.size, 10.0f, false};
    host.base_url = server.url("/m");
    host.ca_file = server.ca_file();
    host.connect_timeout = 5s;
  }
  [[nodiscard]] std::string route_path() const { return "/m/ggml-" + id + ".bin"; }
  // Has to match the name the download chooses, process id included, because tests block this path
  // or watch for it.
  [[nodiscard]] fs::path part_file() const { return models / fmt::format("ggml-{}.bin.part-{}", id, ::getpid()); }
  // Downloads on the calling thread. The cancel flag is passed along, so a test can raise it from
  // the progress callback or from another thread.
  ModelDownloadResult run(const DownloadProgressFn& progress = {}) {
    return download_speech_model(models, entry, cancel, progress, host);
  }

  // Declared before the server and the models path, which are both built from it; members are
  // initialised in this order.
  test::ScratchDir dir{"model-download"};
  test::HttpsTestServer server{dir.path()};
  fs::path models = dir / "cache" / "models";  // made by the download
  // The second number selects the content: the same size with 12 in place of 11 gives another
  // digest, which the wrong-body case uses.
  test::GeneratedBody body{8 * kMiB, 11};
  std::string id = "test.en";
  std::string digest;
  SpeechModelSpec entry;
  ModelHost host;
  std::atomic<bool> cancel{false};
};

TEST_F(Download, StoresTheVerifiedBodyUnderItsFinalName) {
  server.route(route_path(), test::Route{.body = body, .chunk_size = 100'000});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  const auto stored = run([&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(*stored, models / "ggml-test.en.bin");
  EXPECT_EQ(fs::file_size(*stored), body.size);
  EXPECT_EQ(sha256sum(*stored), digest);
  EXPECT_EQ(names_in(models), std::vector<std::string>{"ggml-test.en.bin"}) << "no part file remains";
  ASSERT_FALSE(reports.empty());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, body.size);
    EXPECT_LE(reports[i].first, body.size);
    if (i > 0) {
      // Reports must rise strictly, so a repeated byte count fails as well as a falling one.
      EXPECT_GT(reports[i].first, reports[i - 1].first);
    }
  }
  EXPECT_EQ(reports.back().first, body.size) << "progress reaches 1";

  // Installed now: the next call fetches nothing.
  const auto again = run();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *stored);
  // Still one request after two calls, so the second was answered from the stored file.
  EXPECT_EQ(server.requests(), 1u);
}

TEST_F(Download, AnInstalledModelMakesNoRequestAndAnEmptyOneIsReplaced) {
  fs::create_directories(models);
  // These bytes do not match the entry's digest, and the file is still accepted: an installed
  // model is recognised by being there and not empty, without hashing it again.
  std::ofstream(models / "ggml-test.en.bin") << "already here";
  EXPECT_EQ(run(), models / "ggml-test.en.bin");
  EXPECT_EQ(server.requests(), 0u);

  // Cut to zero bytes, the file no longer counts as installed, and the next call has to fetch it.
  std::ofstream(models / "ggml-test.en.bin", std::ios::trunc).close();
  server.route(route_path(), test::Route{.body = body});
  ASSERT_TRUE(run());
  EXPECT_EQ(fs::file_size(models / "ggml-test.en.bin"), body.size);
  EXPECT_EQ(server.requests(), 1u);
}

TEST_F(Download, EveryFailureLeavesNeitherPartFileNorModel) {
  // Same size, different content, so only the digest can tell this body from the right one.
  const std::string wrong_digest = test::generated_body_sha256(test::GeneratedBody{body.size, 12});
  // The wrong body is the only case that arrives complete and reaches the digest check; its text
  // is compared whole. The 17 MiB body passes the limit of twice the entry's 8 MiB, 16777216
  // bytes, and is cut off there.
  const struct Case {
    std::string what;
    test::Route route;
    std::string text;  // the start of the error's text, or all of it
    bool whole = false;
  } cases[] = {
      {"not found", test::Route{.status = 404, .body = std::string("no")},
       "download failed: the server answered HTTP 404"},
      {"server error", test::Route{.status = 500, .body = std::string("no")},
       "download failed: the server answered HTTP 500"},
      {"wrong body", test::Route{.body = test::GeneratedBody{body.size, 12}},
       fmt::format("test.en: checksum mismatch \u2014 expected {}, got {}", digest, wrong_digest), true},
      {"closed mid-body", test::Route{.body = body, .close_after = 3 * kMiB + 5}, "download failed: "},
      {"more than twice the size", test::Route{.body = test::GeneratedBody{17 * kMiB, 11}},
       "download failed: the server sent more than 16777216 bytes"},
      {"redirect to http", test::redirect_route(fmt::format("http://127.0.0.1:{}/plain", server.port())),
       "download failed: "},
  };
  for (const Case& c : cases) {
    // Every case reuses the same path. This works because each failure leaves no model behind; a
    // stored one would make the next case succeed without a request.
    server.route(route_path(), c.route);
    const auto result = run();
    ASSERT_FALSE(result) << c.what;
    const std::string text = result.error().message();
    if (c.whole) {
      EXPECT_EQ(text, c.text) << c.what;
    } else {
      EXPECT_TRUE(text.starts_with(c.text)) << c.what << ": " << text;
    }
    EXPECT_EQ(result.error().kind, c.whole ? ModelError::Kind::ChecksumMismatch : ModelError::Kind::Download);
    // Checked after each case, so a leftover is pinned on the case that made it.
    EXPECT_TRUE(names_in(models).empty()) << c.what;
  }
  // The redirect to plain HTTP has to be refused before the target is contacted, not after its
  // answer.
  EXPECT_EQ(server.requests("/plain"), 0u);
}

// Counterpart to the refused redirect above: staying on HTTPS, the download goes on and the digest
// is checked on what the second path served.
TEST_F(Download, ARedirectToAnotherHttpsPathIsFollowed) {
  server.route(route_path(), test::redirect_route(server.url("/mirror/model")));
  server.route("/mirror/model", test::Route{.body = body});
  const auto stored = run();
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(sha256sum(*stored), digest);
}

TEST_F(Download, AServerWithoutTheTrustedCertificateIsRefused) {
  server.route(route_path(), test::Route{.body = body});
  // Without the test server's certificate as a trusted root, the connection cannot be verified,
  // although the route itself would serve the right body.
  host.ca_file.reset();
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ModelError::Kind::Download) << result.error().message();
  EXPECT_TRUE(names_in(models).empty());
}

TEST_F(Download, ADeadServerEndsTheDownload) {
  // The server sends 100000 bytes and then goes silent with the connection open, so only the speed
  // limit below can end the transfer.
  server.route(route_path(), test::Route{.body = body, .stall_after = 100'000});
  host.low_speed_bytes = 1 << 20;  // above what the first burst leaves in libcurl's average
  // One second under the limit is enough to give up, which keeps the test short.
  host.low_speed_time = 1s;
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ModelError::Kind::Download) << result.error().message();
  EXPECT_TRUE(names_in(models).empty());
}

TEST_F(Download, APartFileThatCannotBeMadeIsAnIoError) {
  server.route(route_path(), test::Route{.body = body});
  // A folder under that name makes opening the file fail even for a user who may write anywhere,
  // which a permission change would not.
  fs::create_directories(part_file());  // a folder where the part file goes
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ModelError::Kind::Io);
  EXPECT_TRUE(result.error().message().starts_with("io: could not create ")) << result.error().message();
  EXPECT_TRUE(fs::is_directory(part_file())) << "what the download did not make is not removed";

  std::ofstream(dir / "file") << "x";
  // The parent of the models folder is now a regular file, so the folder itself cannot be made,
  // and that too must be an Io error.
  models = dir / "file" / "models";
  const auto no_folder = run();
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind, ModelError::Kind::Io);
}

// Cancelling from the progress callback (the first report) and during a stall after
// the headers: both end as Cancelled and remove the part file. Unheard, the first
// would finish the download and the second end by the transfer's own time-out.
TEST_F(Download, CancelEndsTheDownload) {
  // 8 MiB in pieces of 128 KiB is 64 pieces, and 60 ms between them spreads the body over nearly
  // four seconds, so the cancel at the first report comes long before the end.
  server.route(
      route_path(),
      test::Route{.body = body, .chunk_size = 128 * 1024, .delay_between_chunks = std::chrono::milliseconds(60)});
  bool asked = false;
  const auto first_report = run([&](std::uint64_t, std::uint64_t) {
    asked = true;
    cancel = true;
  });
  // Shows that the callback ran, so the result below comes from a cancel made during the transfer.
  ASSERT_TRUE(asked);
  ASSERT_FALSE(first_report);
  EXPECT_EQ(first_report.error().kind, ModelError::Kind::Cancelled);
  EXPECT_TRUE(names_in(models).empty());

  // The flag is still raised from the first half and would end the second run at once.
  cancel = false;
  server.route(route_path(), test::Route{.body = body, .stall_after = 4096});
  // Written by the worker thread and read only after the join, so it needs no lock.
  std::optional<ModelDownloadResult> stalled;
  std::thread worker([&] { stalled = run(); });
  // Waits until the server has really gone silent, so the cancel meets a transfer with no data
  // arriving to trigger a progress report.
  ASSERT_TRUE(server.wait_for_stalls(1, 10s));
  // The part file exists once the headers are in.
  for (const auto until = Clock::now() + 5s; !fs::exists(part_file()) && Clock::now() < until;)
    std::this_thread::yield();
  EXPECT_TRUE(fs::exists(part_file()));
  cancel = true;
  worker.join();
  // The outer value shows that run returned, and the empty inner one that it returned an error.
  ASSERT_TRUE(stalled && !*stalled);
  EXPECT_EQ(stalled->error().kind, ModelError::Kind::Cancelled);
  EXPECT_TRUE(names_in(models).empty());
}

TEST_F(Download, TheJobRunsOnItsThreadWithSharedProgress) {
  // A body shorter or longer than the catalogue says is judged by its digest alone.
  const test::GeneratedBody longer{body.size + body.size / 2, 13};
  // The entry promises 8 MiB and the server sends 12, which is still under the limit of twice the
  // size.
  entry.size_bytes = body.size;
  const std::string longer_digest = test::generated_body_sha256(longer);
  entry.sha256 = longer_digest;
  server.route(route_path(), test::Route{.body = longer});

  std::optional<ModelDownloadJob> slot;
  ASSERT_EQ(start_model_download(slot, entry, models, host), DownloadStart::Started);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->worker.name(), "quarn-model-download");
  // The slot holds one job at a time; a second start while it is filled leaves the first one
  // running.
  EXPECT_EQ(start_model_download(slot, entry, models, host), DownloadStart::AlreadyRunning);

  float fraction = 0.0f;
  log::WorkerExit<ModelDownloadResult> exit = log::WorkerRunning{};
  // The deadline turns a hung worker into a failed test, since the exit is then still
  // WorkerRunning and the lookup below finds nothing.
  for (const auto until = Clock::now() + 60s; Clock::now() < until;) {
    const float now = model_download_progress(*slot);
    // Progress is read while the worker thread updates it, and it must neither fall nor pass 1 at
    // any reading.
    EXPECT_GE(now, fraction);
    EXPECT_LE(now, 1.0f);
    fraction = now;
    exit = log::watch_worker_exit(slot->worker);
    if (!std::holds_alternative<log::WorkerRunning>(exit)) break;
    std::this_thread::sleep_for(1ms);
  }
  const auto* done = std::get_if<log::WorkerFinished<ModelDownloadResult>>(&exit);
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->value) << done->value.error().message();
  // Unclamped, 12 MiB of an expected 8 would read as 1.5.
  EXPECT_EQ(model_download_progress(*slot), 1.0f) << "clamped, never past 1";
  EXPECT_EQ(fs::file_size(*done->value), longer.size);

  // A job that was never started has no total to divide by, and its progress must still be a plain
  // zero.
  ModelDownloadJob idle;
  EXPECT_EQ(model_download_progress(idle), 0.0f) << "no total yet";
}

}  // namespace
}  // namespace quarn::transcribe

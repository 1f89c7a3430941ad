// The update check: 200 checks through UpdateClient against the loopback HTTPS server
// (a fresh connection each, the strict read and the evaluation) against 200 runs of
// Debian's curl fetching the same manifest; and a 10 MiB manifest through the strict
// reader against the plain file-order JSON reading of the same bytes.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/https_server.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/update/build.hpp"
#include "quarn/update/client.hpp"
#include "quarn/update/manifest.hpp"

namespace {

constexpr int kChecks = 200;

// The server is constructed from the scratch directory's path, so `dir` must stay declared before
// it; on destruction the server goes first and its directory last.
struct Fixture {
  quarn::test::ScratchDir dir{"bench-update-check"};
  quarn::test::HttpsTestServer server{dir.path()};
  Fixture() {
    quarn::test::Route route;
    // Doubled braces are literal braces to fmt, and the single pairs take the platform key and the
    // archive URL. The URL comes from the running server, so the body can only be built once
    // `server` exists.
    route.body = fmt::format(
        R"({{"channel": "stable", "version": "0.0.4", "release_date": "2026-12-01", "notes": "Faster export.",)"
        R"( "platforms": {{"{}": {{"url": "{}", "sha256": null, "size": 1234}}}}}})",
        quarn::update::kPlatformKey, server.url("/files/quarn.tar.xz"));
    server.route("/quarn/manifest.json", route);
  }
};

Fixture& fixture() {
  // Built on the first call and then shared, so whichever benchmark asks first pays for the server
  // start, before its timed loop.
  static Fixture f;
  return f;
}

void BM_UpdateClientChecks(benchmark::State& state) {
  Fixture& f = fixture();
  auto client = quarn::update::UpdateClient::for_server(f.server.base_url(), quarn::update::UpdateChannel::Stable);
  // The same CA file goes to curl through `--cacert`, so both sides check the server's certificate
  // against it.
  client.ca_file = f.server.ca_file();
  for (auto _ : state) {
    for (int i = 0; i < kChecks; ++i) {
      const auto answer = quarn::update::check_for_update(client, quarn::update::kAppVersion);
      // Two layers: an empty outer value is a failed check, an empty inner one a check that
      // offered nothing. The fixture's version must therefore count as an update over
      // `kAppVersion`, or the run is skipped.
      if (!answer || !*answer) {
        state.SkipWithError(answer ? "no release offered" : answer.error().message().c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}
// Wall time, because much of a check is spent waiting on the server, which this thread's CPU time
// would not show.
BENCHMARK(BM_UpdateClientChecks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlFetches(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string url = f.server.url("/quarn/manifest.json");
  const std::string ca = f.server.ca_file().string();
  for (auto _ : state) {
    for (int i = 0; i < kChecks; ++i) {
      quarn::platform::Command curl;
      curl.program = "curl";
      curl.arguments({"-s", "--cacert", ca, "-o", "/dev/null", url});
      const auto status = quarn::platform::run(curl);
      // Covers both a curl that could not be run and one that exited with a failure.
      if (!status || !status->success()) {
        state.SkipWithError("curl failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}
BENCHMARK(BM_CurlFetches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A manifest just under the cap: long notes and many platform entries.
const std::string& big_manifest() {
  static const std::string text = [] {
    std::string s = R"({"version": "0.0.4", "notes": ")";
    s += std::string(4 * 1024 * 1024, 'n');
    s += R"(", "platforms": {)";
    // The size is tested before each append, so the last entry may pass the mark. An entry such as
    // p12345 takes 76 bytes, so the 200 held back also cover it and the closing braces.
    for (int i = 0; s.size() < quarn::update::kMaxManifestBytes - 200; ++i)
      s += fmt::format(R"({}"p{}": {{"url": "https://h/q{}.tar.xz", "sha256": "ab", "size": {}}})", i ? "," : "", i, i,
                       i);
    s += "}}";
    return s;
  }();
  return text;
}

void BM_StrictManifestRead(benchmark::State& state) {
  const std::string& text = big_manifest();
  for (auto _ : state) {
    auto manifest = quarn::update::read_manifest(text);
    if (!manifest) {
      state.SkipWithError(manifest.error().message().c_str());
      return;
    }
    // Keeps the parse from being optimised away; freeing the result at the end of the pass is
    // timed too.
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictManifestRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileOrderJsonRead(benchmark::State& state) {
  const std::string& text = big_manifest();
  for (auto _ : state) {
    // Same text and loop as the strict read, so the two rates compare directly.
    auto value = quarn::core::json::parse_in_file_order(text);
    if (!value) {
      state.SkipWithError(value.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FileOrderJsonRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

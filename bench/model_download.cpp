// A 600 MB speech-model download from the loopback HTTPS server (streamed, SHA-256
// while writing, fdatasync, rename) against Debian's curl writing the same body to a
// file followed by sha256sum of that file, in the same run against the same server.
#include <atomic>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "quarn/platform/process.hpp"
#include "quarn/testing/https_server.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/transcribe/models/download.hpp"

namespace {

namespace fs = std::filesystem;
using quarn::test::GeneratedBody;

// The route, the digest and the model entry all take this one constant, so the expected size and
// hash match what the server sends.
constexpr GeneratedBody kBody{600'000'000, 42};

// Member order matters: the server is built from the folder's path, so dir has to come first, and
// on destruction the server goes before its folder.
struct Fixture {
  quarn::test::ScratchDir dir{"bench-model-download"};
  quarn::test::HttpsTestServer server{dir.path()};
  std::string digest = quarn::test::generated_body_sha256(kBody);
  Fixture() {
    quarn::test::Route route;
    route.body = kBody;
    route.chunk_size = 256 * 1024;
    // curl asks for this full path, while the downloader gets only the base /m and the model
    // entry, so the name it requests has to come out the same.
    server.route("/m/ggml-bench.bin", route);
  }
};

// Created on first use and shared by both benchmarks. Each calls it before its timed loop, which
// keeps starting the server and hashing the 600 MB body out of the figures.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Returns the child's output, or an empty string if starting, reading, waiting or the exit status
// fails. The pipe is read to its end before the wait, since a child blocked on a full pipe would
// never exit.
std::string run_stdout(quarn::platform::Command command) {
  command.stdout_mode = quarn::platform::Stdio::Pipe;
  auto child = quarn::platform::spawn(command);
  if (!child) return {};
  auto out = quarn::platform::read_to_end(child->stdout_pipe());
  auto status = child->wait();
  return out && status && status->success() ? *out : std::string();
}

void BM_QuarnModelDownload(benchmark::State& state) {
  Fixture& f = fixture();
  const quarn::transcribe::SpeechModelSpec entry{"bench", "Bench", f.digest, kBody.size, 1.0f, false};
  quarn::transcribe::ModelHost host;
  host.base_url = f.server.url("/m");
  host.ca_file = f.server.ca_file();
  const fs::path models = f.dir / "models";
  // Stays false throughout: the call needs a flag, but nothing here cancels a download.
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    // The previous iteration's model is removed off the clock, so each pass starts without a
    // stored file.
    state.PauseTiming();
    fs::remove_all(models);
    state.ResumeTiming();
    const auto stored = quarn::transcribe::download_speech_model(models, entry, cancel, {}, host);
    if (!stored) {
      state.SkipWithError(stored.error().message().c_str());
      return;
    }
  }
  fs::remove_all(models);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody.size));
}
// Wall time is what counts: waiting on the network and disk uses no CPU time, and in the curl
// benchmark the work happens in child processes.
BENCHMARK(BM_QuarnModelDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlThenSha256sum(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path file = f.dir / "curl-body.bin";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
    quarn::platform::Command curl;
    curl.program = "curl";
    curl.arguments(
        {"-s", "--cacert", f.server.ca_file().string(), "-o", file.string(), f.server.url("/m/ggml-bench.bin")});
    const auto status = quarn::platform::run(curl);
    if (!status || !status->success()) {
      state.SkipWithError("curl failed");
      return;
    }
    // Hashing stays inside the timed part because the downloader's own figure includes its
    // SHA-256.
    const std::string out = run_stdout(quarn::platform::Command{.program = "sha256sum", .args = {file.string()}});
    // sha256sum prints 64 hex digits and then the file name, so only the digits are compared. An
    // empty result from a failed run differs from the digest too and ends the benchmark here.
    if (out.substr(0, 64) != f.digest) {
      state.SkipWithError("sha256sum disagrees with the generated body's digest");
      return;
    }
  }
  fs::remove(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody.size));
}
BENCHMARK(BM_CurlThenSha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

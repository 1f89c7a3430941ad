// How soon a cancel ends a stalled HTTPS transfer: the flag set once the loopback
// server has gone silent after the headers and 4 KiB, timed to the return of
// `https_get` (the client looks at the flag about once a second while no byte
// comes), beside one whole 4 KiB GET from the same server in the same run.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "quarn/platform/net/https.hpp"
#include "quarn/testing/https_server.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace net = quarn::platform::net;

struct Fixture {
  quarn::test::ScratchDir dir{"bench-https-cancel"};
  quarn::test::HttpsTestServer server{dir.path()};
  std::uint64_t stalls = 0;
  Fixture() {
    net::init_https();
    server.route("/small", quarn::test::Route{.body = std::string(4096, 'x')});
    server.route("/stall", quarn::test::Route{.body = quarn::test::GeneratedBody{1 << 20, 2}, .stall_after = 4096});
  }
  [[nodiscard]] net::HttpsRequest request(std::string_view path) const {
    net::HttpsRequest r;
    r.url = server.url(path);
    r.ca_file = server.ca_file();
    return r;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

net::HttpsSink discarding() {
  return net::HttpsSink{.on_response = [](const net::HttpsResponse&) { return true; },
                        .on_body = [](std::span<const std::byte>) { return true; }};
}

void BM_WholeSmallGet(benchmark::State& state) {
  Fixture& f = fixture();
  const net::HttpsRequest r = f.request("/small");
  for (auto _ : state) {
    net::HttpsSink sink = discarding();
    if (!net::https_get(r, sink)) {
      state.SkipWithError("the GET failed");
      return;
    }
  }
}
BENCHMARK(BM_WholeSmallGet)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_CancelOfAStalledTransfer(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::atomic<bool> cancel{false};
    net::HttpsRequest r = f.request("/stall");
    r.cancel = &cancel;
    std::optional<std::expected<net::HttpsResponse, net::HttpsError>> result;
    std::thread client([&] {
      net::HttpsSink sink = discarding();
      result = net::https_get(r, sink);
    });
    if (!f.server.wait_for_stalls(++f.stalls, 10s)) {
      cancel = true;
      client.join();
      state.SkipWithError("the server never stalled");
      return;
    }
    const auto asked = std::chrono::steady_clock::now();
    cancel = true;
    client.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    if (!result || *result || result->error().kind != net::HttpsError::Kind::Cancelled) {
      state.SkipWithError("the transfer did not end as cancelled");
      return;
    }
  }
}
BENCHMARK(BM_CancelOfAStalledTransfer)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

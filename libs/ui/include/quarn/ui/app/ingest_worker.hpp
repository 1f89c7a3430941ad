#pragma once
// The ingest worker "quarn-ingest": answers requests one at a time until its request
// channel is closed and drained, or until nobody takes its results.

#include <exception>
#include <optional>
#include <utility>

#include "quarn/log/channel.hpp"

namespace quarn::ui {

template <typename Request, typename Result, typename Probe>
void ingest_worker_loop(log::Receiver<Request> requests, log::Sender<Result> results, Probe&& probe) {
  while (auto request = requests.recv()) {
    if (!results.send(probe(std::move(*request)))) return;
  }
}

// The same, but a probe that throws answers its request through `fail` (request,
// text) and the worker goes on: a swallowed request would keep its batch open. `sent`
// runs once each result is queued, for a receiver that only looks when woken.
template <typename Request, typename Result, typename Probe, typename Fail, typename Sent>
void ingest_worker_loop(log::Receiver<Request> requests, log::Sender<Result> results, Probe&& probe, Fail&& fail,
                        Sent&& sent) {
  while (auto request = requests.recv()) {
    std::optional<Result> result;
    try {
      result.emplace(probe(std::as_const(*request)));
    } catch (const std::exception& e) {
      result.emplace(fail(std::as_const(*request), e.what()));
    } catch (...) {
      result.emplace(fail(std::as_const(*request), "unknown error"));
    }
    if (!results.send(std::move(*result))) return;
    sent();
  }
}

}  // namespace quarn::ui

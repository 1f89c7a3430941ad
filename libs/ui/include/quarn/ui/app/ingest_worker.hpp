#pragma once
// The ingest worker "quarn-ingest": answers requests one at a time until its request
// channel is closed and drained, or until nobody takes its results.

#include <utility>

#include "quarn/log/channel.hpp"

namespace quarn::ui {

template <typename Request, typename Result, typename Probe>
void ingest_worker_loop(log::Receiver<Request> requests, log::Sender<Result> results, Probe&& probe) {
  while (auto request = requests.recv()) {
    if (!results.send(probe(std::move(*request)))) return;
  }
}

}  // namespace quarn::ui

// Waiting for events with and without repaint requests waking the wait: SDL's event
// queue alone, no window or display needed.
#include <chrono>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "quarn/platform/window.hpp"

namespace quarn::platform::detail {
void register_repaint_event() noexcept;
}

namespace {

using namespace std::chrono_literals;
using quarn::platform::is_repaint_request;
using quarn::platform::request_repaint;
using quarn::platform::wait_for_events;

std::size_t requests_in(const std::vector<SDL_Event>& events) {
  std::size_t n = 0;
  for (const SDL_Event& e : events) n += is_repaint_request(e) ? 1 : 0;
  return n;
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    quarn::platform::detail::register_repaint_event();
    user_type_ = SDL_RegisterEvents(1);
    std::vector<SDL_Event> drain;
    wait_for_events(0ns, drain);
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
  void push_user_event() const {
    SDL_Event e{};
    e.type = user_type_;
    SDL_PushEvent(&e);
  }
  Uint32 user_type_ = 0;
};

TEST_F(Events, APacedWaitDropsRepaintRequestsAndKeepsOtherEvents) {
  std::vector<SDL_Event> events;
  request_repaint();
  wait_for_events(20ms, events, false);
  EXPECT_EQ(requests_in(events), 0u) << "the request waits for the paced frame";
  // The dropped request does not block the next one.
  request_repaint();
  push_user_event();
  events.clear();
  wait_for_events(20ms, events, false);
  ASSERT_EQ(events.size(), 1u) << "other events end the wait";
  EXPECT_EQ(events[0].type, user_type_);

  request_repaint();
  events.clear();
  wait_for_events(0ns, events);
  EXPECT_EQ(requests_in(events), 1u) << "an ordinary wait returns the request";
  // One waiting request is enough: more do not pile up in the queue.
  request_repaint();
  request_repaint();
  events.clear();
  wait_for_events(0ns, events);
  EXPECT_EQ(requests_in(events), 1u);
}

}  // namespace

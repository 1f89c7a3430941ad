// The still loader's thread: takes the latest request, decodes it outside the lock,
// files the result and tells the owner.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <quarn/log/log.hpp>
#include <quarn/render/compose/still_loader.hpp>

namespace quarn::render {
namespace {

using assets::OverlayAssetError;
using assets::SharedBitmap;

// The decoded stills kept; the least recently asked go first past it. Each is reduced
// to its output frame, so this holds a dozen full-frame HD stills.
constexpr std::uint64_t kKeptBytes = std::uint64_t{128} << 20;

}  // namespace

struct StillLoader::State {
  // Nested, not file-local: State has linkage, so the types of its members need it too.
  struct Entry {
    SharedBitmap bitmap;  // null while queued or decoding
    std::optional<OverlayAssetError> error;
    std::uint64_t last_asked = 0;
  };

  std::function<void()> on_ready;
  std::mutex mutex;
  std::condition_variable wake;
  std::map<StillRequest, Entry> entries;
  std::vector<StillRequest> queue;  // the latest ask last
  std::uint64_t asks = 0;
  std::uint64_t kept_bytes = 0;
  std::atomic<std::uint64_t> arrivals{0};
  bool stop = false;
  std::optional<std::string> not_started;

  // Under the lock: the least recently asked decoded stills go until the rest fit.
  void evict_for(const StillRequest& landed) {
    while (kept_bytes > kKeptBytes) {
      auto oldest = entries.end();
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it->second.bitmap || it->first == landed) continue;
        if (oldest == entries.end() || it->second.last_asked < oldest->second.last_asked) oldest = it;
      }
      if (oldest == entries.end()) return;
      kept_bytes -= oldest->second.bitmap->pixels.size();
      entries.erase(oldest);
    }
  }

  void run() {
    for (;;) {
      StillRequest next;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stop || !queue.empty(); });
        if (stop) return;
        next = std::move(queue.back());
        queue.pop_back();
      }
      auto decoded = assets::load_still_bitmap(next.path, float(next.scale_milli) / 1000.0f, next.fit);
      {
        std::lock_guard lock(mutex);
        Entry& entry = entries[next];
        if (decoded) {
          entry.bitmap = std::make_shared<const assets::OverlayBitmap>(std::move(*decoded));
          kept_bytes += entry.bitmap->pixels.size();
          evict_for(next);
        } else {
          entry.error = std::move(decoded.error());
        }
        arrivals.fetch_add(1, std::memory_order_release);
      }
      if (on_ready) on_ready();
    }
  }
};

StillLoader::StillLoader(std::function<void()> on_ready) : state_(std::make_shared<State>()) {
  state_->on_ready = std::move(on_ready);
  // The window shows a still when it lands and never waits for it.
  auto started = log::spawn(
      "quarn-stills", [state = state_] { state->run(); }, log::SpawnOptions{.background = true});
  if (started) {
    thread_ = std::move(*started);
  } else {
    state_->not_started = started.error().message();
    log::warn("quarn_render::stills", "still decoder not started: {}", *state_->not_started);
  }
}

StillLoader::~StillLoader() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  // A decode under way finishes first: its file is read and its pixels freed here.
  if (thread_.joinable()) thread_.join();
}

std::expected<SharedBitmap, OverlayAssetError> StillLoader::get(const StillRequest& request) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.not_started)
    return std::unexpected(OverlayAssetError{OverlayAssetError::Kind::ImageRead, request.path, *s.not_started});
  auto [it, fresh] = s.entries.try_emplace(request);
  State::Entry& entry = it->second;
  entry.last_asked = ++s.asks;
  if (entry.bitmap) return entry.bitmap;
  if (entry.error) return std::unexpected(*entry.error);
  // Queued or decoding: the latest ask moves to the front of the line.
  if (auto queued = std::ranges::find(s.queue, request); queued != s.queue.end()) {
    std::rotate(queued, queued + 1, s.queue.end());
  } else if (fresh) {
    s.queue.push_back(request);
    lock.unlock();
    s.wake.notify_one();
  }
  return nullptr;
}

std::uint64_t StillLoader::arrivals() const noexcept { return state_->arrivals.load(std::memory_order_acquire); }

}  // namespace quarn::render

#pragma once
// Stills decoded on a thread of their own ("quarn-stills") for a compositor whose
// thread must never wait on a decode: the preview and the canvas geometry on the UI
// thread. A still asked for before it is ready is queued once and drawn as nothing
// meanwhile; `on_ready` runs on the loader's thread each time a decode lands, so that
// its owner draws again. An export's compositor has none and decodes on its own thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <quarn/assets/bitmap_cache.hpp>
#include <quarn/assets/still.hpp>
#include <quarn/log/thread.hpp>

namespace quarn::render {

struct StillRequest {
  std::string path;
  std::uint32_t scale_milli = 1000;  // an SVG's raster bucket; 1 for raster stills
  assets::StillFit fit;              // the box a raster still is reduced into
  friend auto operator<=>(const StillRequest&, const StillRequest&) = default;
};

class StillLoader {
 public:
  explicit StillLoader(std::function<void()> on_ready);
  ~StillLoader();
  StillLoader(const StillLoader&) = delete;
  StillLoader& operator=(const StillLoader&) = delete;

  // The decoded bitmap; null while its decode is queued or running (the first ask
  // queues it, the latest ask is decoded first); the decode's error once it failed.
  [[nodiscard]] std::expected<assets::SharedBitmap, assets::OverlayAssetError> get(const StillRequest& request);
  // How many decodes have landed: a picture drawn without a pending still is composed
  // again when this moves.
  [[nodiscard]] std::uint64_t arrivals() const noexcept;

  struct State;

 private:
  std::shared_ptr<State> state_;
  log::Thread thread_;
};

}  // namespace quarn::render

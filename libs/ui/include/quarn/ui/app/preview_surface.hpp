#pragma once
// The preview's render target and texture, and what it would compose now.

#include <cstdint>

namespace quarn::ui {

class App;
struct PreviewFrameKey;

// Once per drawn Preview pane: the render target's size, then the frame.
void resize_preview_surface(App& app);
void bind_preview_texture(App& app);
// What the preview would compose now: the clips seen at the playhead with their
// tracks and lanes, the media items of the stills among them, the target, the
// decoder's pictures, the playhead and the render size.
[[nodiscard]] PreviewFrameKey preview_frame_key(const App& app);
// The Auto scale of a picture shown `shown_height_px` physical pixels high.
[[nodiscard]] double auto_preview_scale(double shown_height_px, std::uint32_t sequence_height) noexcept;

}  // namespace quarn::ui

#pragma once
// The operations on the application object that the frame loop, the panes and the
// menus share. All run on the UI thread and change only the application.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/core/document/clip.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/timeline/drop_target.hpp"

namespace quarn::ui {

class App;
struct Editor;
struct PreviewFrameKey;

// One clip that needs its sound stretched with the pitch kept.
struct StretchRequest {
  audio::SharedAudioBuffer pcm;
  std::filesystem::path pcm_path;
  std::filesystem::path json_path;
  std::uint64_t src_in_sample = 0;  // 48,000 Hz
  std::uint64_t src_out_sample = 0;
  std::uint64_t length_samples = 0;
  std::string source_path;
};

struct StretchPaths {
  std::filesystem::path pcm;
  std::filesystem::path json;
};

// A running silence analysis is abandoned and the silence ranges cleared.
void on_timeline_changed(Editor& app);
// The follow-up of every edit: captions, the cached end time, the mix plan.
void resync_audio(Editor& app);
// True when a step was undone (redone); with nothing to do nothing changes.
bool undo(Editor& app);
bool redo(Editor& app);
void refresh_caption_pages(Editor& app);

// Once per drawn Preview pane: the render target's size, then the frame.
void resize_preview_surface(App& app);
void bind_preview_texture(App& app);
// What the preview would compose now: the clips seen at the playhead with their
// tracks and lanes, the media items of the stills among them, the target, the
// decoder's pictures, the playhead and the render size.
[[nodiscard]] PreviewFrameKey preview_frame_key(const App& app);
// The Auto scale of a picture shown `shown_height_px` physical pixels high.
[[nodiscard]] double auto_preview_scale(double shown_height_px, std::uint32_t sequence_height) noexcept;

[[nodiscard]] DropTarget drop_target_at(const Editor& app, std::optional<PointerPos> pointer);
void handle_file_drop(Editor& app, const std::vector<std::filesystem::path>& paths, std::optional<PointerPos> pointer);

// The greatest source time that a clip under the playhead needs of this source
// (its media id or file path); none when no clip plays it.
[[nodiscard]] std::optional<core::Time> source_time_at_playhead(const Editor& app, std::string_view source);

// The PCM buffers with every stretched buffer under its stretch key; shared, not copied.
[[nodiscard]] audio::AudioBufferMap sequence_cache_snapshot(const Editor& app);
[[nodiscard]] std::map<std::string, StretchRequest> wanted_stretches(const Editor& app);
// "{media key}-stretch-{hash}.pcm" and ".pcm.json" in the source's cache folder.
[[nodiscard]] std::expected<StretchPaths, ingest::CacheKeyError> export_cache_paths(const std::filesystem::path& source,
                                                                                    std::string_view stretch_key);
// The same in a known folder with a known media key.
[[nodiscard]] StretchPaths stretch_cache_paths(const std::filesystem::path& folder, std::string_view media_key,
                                               std::string_view stretch_key);
// Six lower-case hex digits: the low 24 bits of the key's FNV-1a 64.
[[nodiscard]] std::string stretch_key_hash(std::string_view stretch_key);
// Keeps in `keys` only what `wanted` holds.
void retain_wanted(std::set<std::string>& keys, const std::set<std::string>& wanted);
// 10^(dB / 20) per clip id; a later pair for an id wins.
[[nodiscard]] std::unordered_map<std::string, float> gain_map_from_db(
    std::span<const std::pair<std::string, float>> gains);
// When the application goes: every proxy job cancelled and waited for, results dropped.
void cancel_proxy_jobs(Editor& app);
// After the proxy settings got a new quality: running proxy jobs are cancelled and
// forgotten, ready and active proxies dropped, and every proxied source is reopened
// from its original file without proxy state.
void on_proxy_quality_changed(Editor& app);

}  // namespace quarn::ui

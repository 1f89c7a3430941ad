#pragma once
// What the settings window and the Hub do with the cache folder.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quarn::ui {

struct Editor;

std::uint64_t measure_cache_usage();
void change_cache_dir(Editor& app, std::optional<std::filesystem::path> dir);
void clear_cache(Editor& app);
void clear_audio_buffers(Editor& app);

}  // namespace quarn::ui

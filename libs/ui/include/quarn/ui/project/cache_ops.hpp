#pragma once
// What the settings window and the Hub do with the cache folder.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quarn::ui {

class App;

std::uint64_t measure_cache_usage();
void change_cache_dir(App& app, std::optional<std::filesystem::path> dir);
void clear_cache(App& app);
void clear_audio_buffers(App& app);

}  // namespace quarn::ui

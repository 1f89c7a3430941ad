#pragma once
// Built-in sound items of a project: their audio comes with the program, not a file.

#include <optional>
#include <string>

namespace quarn::ui {

class App;

// Loads the packaged sound `asset_id` for the media item `item_id`; a failure text
// for the status line, or none.
std::optional<std::string> load_packaged_sound(App& app, const std::string& item_id, const std::string& asset_id);

// Loads every source's audio again from the cache root now in force.
void reload_audio_sources(App& app);

}  // namespace quarn::ui

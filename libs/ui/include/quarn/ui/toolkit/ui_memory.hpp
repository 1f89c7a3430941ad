#pragma once
// The toolkit's own UI memory (window positions, table columns), kept in the
// configuration root rather than in whatever folder the program was started from.

#include <filesystem>

namespace quarn::ui {

// "imgui.ini" in the configuration root.
[[nodiscard]] std::filesystem::path ui_memory_path();

// Reads the file into the current toolkit context; a missing, oversized or
// unreadable file leaves the memory empty.
void load_ui_memory(const std::filesystem::path& file);

// Writes the current context's memory with the atomic writer when the toolkit asks
// for it (or always, with `force`). Failures are not reported: the memory is a
// convenience and the next save tries again.
void save_ui_memory(const std::filesystem::path& file, bool force);

}  // namespace quarn::ui

#pragma once
// The one road to the desktop's open-file dialog for a single file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarn/platform/desktop/file_dialogs.hpp"

namespace quarn::ui {

// A native open-file dialog as its caller prepares it.
struct OpenFileDialog {
  std::string title;  // empty: the dialog program's own
  std::vector<platform::FileFilter> filters;
  std::optional<std::filesystem::path> start_dir;
};

// Shows the dialog and waits until it closes: the chosen file, or none when cancelled.
// A dialog that could not be shown gives its error, so the status line can say why.
[[nodiscard]] platform::DialogChoice pick_file_with_dialog(platform::FileDialogs& dialogs, OpenFileDialog dialog);

}  // namespace quarn::ui

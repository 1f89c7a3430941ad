/*
 * Opens the file dialog with the request's title, filters and start folder.
 */
#include "quarn/ui/app/pick_file.hpp"

namespace quarn::ui {

platform::DialogChoice pick_file_with_dialog(platform::FileDialogs& dialogs, OpenFileDialog dialog) {
  return dialogs.open_file(dialog.title, dialog.filters, dialog.start_dir);
}

}  // namespace quarn::ui

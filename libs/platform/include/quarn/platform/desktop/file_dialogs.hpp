#pragma once
// The native file dialogs: an interface, and the default backend that runs `zenity`
// (else `kdialog`) as a child process with an argument vector. Names, folders and
// filters come from projects and settings, so nothing here ever goes through a shell.
//
// The dialogs are modal and run on the UI thread; while the child runs, the `pump`
// given to the backend is called every few milliseconds so that the window keeps
// answering its window manager (the caller drops the input it pumps). A request to
// end the program (SIGTERM, the window's close) ends the dialog as if cancelled and
// stays queued, so the frame loop then handles it as a close request.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::platform {

struct FileFilter {
  std::string name;                     // "Quarn project"
  std::vector<std::string> extensions;  // without the dot: "quarn", "json"
};

struct DialogError {
  enum class Kind { NoBackend, Failed } kind = Kind::Failed;
  std::string detail;
  [[nodiscard]] std::string message() const;
};

inline constexpr const char* kNoFileDialogText = "No file dialog available: install zenity or kdialog";

// A chosen path, or none when the user cancelled.
using DialogChoice = std::expected<std::optional<std::filesystem::path>, DialogError>;
// The chosen paths (empty when cancelled).
using DialogChoices = std::expected<std::vector<std::filesystem::path>, DialogError>;

// Each dialog's window carries the caller's title, naming what it is for ("Export",
// "Import Media"), so that it is told apart from the others on the desktop.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  [[nodiscard]] virtual DialogChoice open_file(const std::string& title, const std::vector<FileFilter>& filters,
                                               const std::optional<std::filesystem::path>& start_dir) = 0;
  [[nodiscard]] virtual DialogChoices open_files(const std::string& title, const std::vector<FileFilter>& filters,
                                                 const std::optional<std::filesystem::path>& start_dir) = 0;
  [[nodiscard]] virtual DialogChoice save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                               const std::optional<std::filesystem::path>& start_dir,
                                               const std::string& suggested_name) = 0;
  [[nodiscard]] virtual DialogChoice pick_folder(const std::string& title,
                                                 const std::optional<std::filesystem::path>& start_dir) = 0;
};

enum class DialogProgram { Zenity, Kdialog };

// The first of `zenity` and `kdialog` found on PATH (an executable regular file).
std::optional<std::filesystem::path> find_dialog_program(DialogProgram program);

// The argument vectors of each backend (tests check them; the backend runs them).
enum class DialogMode { Open, OpenMultiple, Save, Folder };
struct DialogSpec {
  DialogMode mode = DialogMode::Open;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_dir;
  std::string suggested_name;
  std::string title;  // the dialog's window title; empty leaves the program's own
};
// The separator of a multiple choice in zenity's output: a control character no file
// name chosen in a dialog holds in practice, unlike the default "|".
inline constexpr char kZenitySeparator = '\x1f';
std::vector<std::string> zenity_arguments(const DialogSpec& spec);
std::vector<std::string> kdialog_arguments(const DialogSpec& spec);
// Splits the output of a multiple choice on `separator` (the trailing newline
// stripped) and keeps the parts that name an existing path.
std::vector<std::filesystem::path> split_choices(std::string output, char separator);

// The default backend. `pump` runs while the dialog is open (may be empty).
std::unique_ptr<FileDialogs> make_subprocess_file_dialogs(
    std::function<void()> pump, std::chrono::milliseconds pump_every = std::chrono::milliseconds(16));

}  // namespace quarn::platform

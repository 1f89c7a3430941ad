/*
 * Shows file dialogs by running zenity or, when that is not found, kdialog, and reading the chosen
 * paths from its standard output. Each request becomes a DialogSpec, which is turned into the
 * found program's arguments; `run` then sorts the outcome into output, a cancel or an error. The
 * programs are looked up again for every dialog. Requests for one path go through `single`, while
 * several paths are split by the separator that belongs to the program used.
 */
#include "quarn/platform/desktop/file_dialogs.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "desktop/dialog_child.hpp"

namespace quarn::platform {
namespace fs = std::filesystem;

std::string DialogError::message() const {
  if (kind == Kind::NoBackend) return kNoFileDialogText;
  return fmt::format("File dialog failed: {}", detail);
}

std::optional<fs::path> find_dialog_program(DialogProgram program) {
  const char* name = program == DialogProgram::Zenity ? "zenity" : "kdialog";
  const char* path = std::getenv("PATH");
  // With PATH unset two usual folders are searched. Empty entries, as in "/usr/bin::/bin", are
  // skipped below rather than taken as the current folder.
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      std::error_code ec;
      // Both tests are needed, because a folder can pass the X_OK check as well.
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

namespace {

// The extensions "wav" and "mp3" give "*.wav *.mp3"; no extensions give an empty text.
std::string patterns(const FileFilter& filter) {
  std::string out;
  for (const auto& ext : filter.extensions) {
    if (!out.empty()) out += ' ';
    out += "*." + ext;
  }
  return out;
}

// A start folder with a trailing slash makes zenity open inside it rather than
// preselect it.
std::string folder_text(const std::optional<fs::path>& dir) {
  // No folder gives an empty text, which callers take as no start place. "/tmp" becomes "/tmp/",
  // and a slash already there is not doubled.
  if (!dir) return {};
  std::string text = dir->native();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// Takes off just one newline, the one the helper adds, so a path that itself ends in a newline
// keeps its own.
void strip_newline(std::string& output) {
  if (!output.empty() && output.back() == '\n') output.pop_back();
}

}  // namespace

std::vector<std::string> zenity_arguments(const DialogSpec& spec) {
  std::vector<std::string> args{"--file-selection"};
  switch (spec.mode) {
    case DialogMode::Open: break;
    case DialogMode::OpenMultiple:
      args.emplace_back("--multiple");
      // The same separator must reach `split_choices`; `run` passes it along with the output.
      args.emplace_back(std::string("--separator=") + kZenitySeparator);
      break;
    case DialogMode::Save:
      args.emplace_back("--save");
      args.emplace_back("--confirm-overwrite");
      break;
    case DialogMode::Folder: args.emplace_back("--directory"); break;
  }
  std::string start = folder_text(spec.start_dir);
  // The folder's text ends in a slash, so plain joining works: "/tmp/" and "a.wav" make
  // "/tmp/a.wav". Without a folder the name stands alone.
  if (spec.mode == DialogMode::Save) start += spec.suggested_name;
  if (!start.empty()) args.push_back("--filename=" + start);
  if (!spec.title.empty()) args.push_back("--title=" + spec.title);
  if (spec.mode != DialogMode::Folder) {
    // A filter named Audio gives "--file-filter=Audio | *.wav *.mp3", name first; kdialog wants
    // the reverse.
    for (const auto& f : spec.filters) args.push_back(fmt::format("--file-filter={} | {}", f.name, patterns(f)));
  }
  return args;
}

std::vector<std::string> kdialog_arguments(const DialogSpec& spec) {
  std::vector<std::string> args;
  switch (spec.mode) {
    case DialogMode::Open: args.emplace_back("--getopenfilename"); break;
    case DialogMode::OpenMultiple:
      args.emplace_back("--getopenfilename");
      args.emplace_back("--multiple");
      args.emplace_back("--separate-output");
      break;
    case DialogMode::Save: args.emplace_back("--getsavefilename"); break;
    case DialogMode::Folder: args.emplace_back("--getexistingdirectory"); break;
  }
  std::string start = folder_text(spec.start_dir);
  if (spec.mode == DialogMode::Save) start += spec.suggested_name;
  // The start place is positional and the filter follows it, so "." holds the position when there
  // is none; otherwise the filter would be read as the start.
  args.push_back(start.empty() ? std::string(".") : start);
  if (spec.mode != DialogMode::Folder && !spec.filters.empty()) {
    std::string filter;
    for (const auto& f : spec.filters) {
      if (!filter.empty()) filter += '\n';
      // One filter per line, patterns before the name: "*.wav *.mp3|Audio".
      filter += fmt::format("{}|{}", patterns(f), f.name);
    }
    args.push_back(std::move(filter));
  }
  if (!spec.title.empty()) {
    args.emplace_back("--title");
    args.push_back(spec.title);
  }
  return args;
}

// Takes the output by value because the views below point into it while it is cut up. "/a\n/b\n"
// loses its last newline and yields "/a" and "/b", in the order given. Empty output yields an
// empty list.
std::vector<fs::path> split_choices(std::string output, char separator) {
  strip_newline(output);
  std::vector<fs::path> out;
  std::string_view rest = output;
  while (!rest.empty()) {
    const auto at = rest.find(separator);
    const std::string_view part = rest.substr(0, at);
    std::error_code ec;
    // Lines that name nothing on disk are dropped. symlink_status does not follow links, so a link
    // with a missing target still counts as a choice.
    if (!part.empty() && fs::exists(fs::symlink_status(fs::path(part), ec))) out.emplace_back(part);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return out;
}

namespace {

// Blocks its caller until the dialog ends, with `pump_` keeping the window alive meanwhile.
class SubprocessFileDialogs final : public FileDialogs {
 public:
  SubprocessFileDialogs(std::function<void()> pump, std::chrono::milliseconds every)
      : pump_(std::move(pump)), every_(every) {}

  DialogChoice open_file(const std::string& title, const std::vector<FileFilter>& filters,
                         const std::optional<fs::path>& start_dir) override {
    // The specs are filled by position: the empty braces stand for the suggested name, which the
    // argument builders read for Save alone.
    return single({DialogMode::Open, filters, start_dir, {}, title});
  }
  DialogChoices open_files(const std::string& title, const std::vector<FileFilter>& filters,
                           const std::optional<fs::path>& start_dir) override {
    auto out = run({DialogMode::OpenMultiple, filters, start_dir, {}, title});
    if (!out) return std::unexpected(std::move(out.error()));
    // A cancel is an empty list here, not an error.
    if (!*out) return std::vector<fs::path>{};
    return split_choices(std::move(out->value().output), out->value().separator);
  }
  DialogChoice save_file(const std::string& title, const std::vector<FileFilter>& filters,
                         const std::optional<fs::path>& start_dir, const std::string& suggested_name) override {
    return single({DialogMode::Save, filters, start_dir, suggested_name, title});
  }
  DialogChoice pick_folder(const std::string& title, const std::optional<fs::path>& start_dir) override {
    return single({DialogMode::Folder, {}, start_dir, {}, title});
  }

 private:
  struct Output {
    std::string output;
    char separator = '\n';
  };

  // None when cancelled.
  std::expected<std::optional<Output>, DialogError> run(const DialogSpec& spec) {
    Command command;
    char separator = '\n';
    if (auto zenity = find_dialog_program(DialogProgram::Zenity)) {
      command.program = zenity->native();
      command.args = zenity_arguments(spec);
      separator = kZenitySeparator;
    } else if (auto kdialog = find_dialog_program(DialogProgram::Kdialog)) {
      command.program = kdialog->native();
      command.args = kdialog_arguments(spec);
    } else {
      return std::unexpected(DialogError{DialogError::Kind::NoBackend, {}});
    }
    auto ran = run_dialog_child(command, pump_, every_);
    if (!ran) return std::unexpected(DialogError{DialogError::Kind::Failed, ran.error().message()});
    // Tested before the status, which is not filled in when the helper was killed for a quit. To
    // the caller this looks like a cancel.
    if (ran->ended_for_quit) return std::optional<Output>{};
    // Both programs exit with 1 when the user cancels. The signal is tested too, so that a killed
    // helper is reported as a failure.
    if (ran->status.signal == 0 && ran->status.code == 1) return std::optional<Output>{};
    if (!ran->status.success()) {
      return std::unexpected(DialogError{
          DialogError::Kind::Failed, ran->status.signal != 0 ? fmt::format("stopped by signal {}", ran->status.signal)
                                                             : fmt::format("exit code {}", ran->status.code)});
    }
    return std::optional<Output>(Output{std::move(ran->output), separator});
  }

  // The path is not checked for existence, unlike in `split_choices`, since a file to be saved
  // need not exist yet. A successful exit with no output counts as a cancel.
  DialogChoice single(const DialogSpec& spec) {
    auto out = run(spec);
    if (!out) return std::unexpected(std::move(out.error()));
    if (!*out) return std::optional<fs::path>{};
    std::string text = std::move(out->value().output);
    strip_newline(text);
    if (text.empty()) return std::optional<fs::path>{};
    return std::optional<fs::path>(fs::path(std::move(text)));
  }

  std::function<void()> pump_;
  std::chrono::milliseconds every_;
};

}  // namespace

std::unique_ptr<FileDialogs> make_subprocess_file_dialogs(std::function<void()> pump,
                                                          std::chrono::milliseconds pump_every) {
  return std::make_unique<SubprocessFileDialogs>(std::move(pump), pump_every);
}

}  // namespace quarn::platform

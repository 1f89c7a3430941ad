/*
 * Loads and saves ImGui's ini settings as a file under the config root. Loading leaves ImGui as it
 * was when the file is missing, too large or empty, or when reading it fails. Saving happens when
 * ImGui asks for it or the caller forces it.
 */
#include "quarn/ui/toolkit/ui_memory.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <imgui.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/platform/atomic_file.hpp"

namespace quarn::ui {
namespace {

// Far beyond what the toolkit writes; a larger file is not ours.
constexpr std::uintmax_t kMaxBytes = 4u << 20;

}  // namespace

std::filesystem::path ui_memory_path() { return core::settings::config_root() / "imgui.ini"; }

void load_ui_memory(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxBytes) return;
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.bad() && !text.empty()) ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

void save_ui_memory(const std::filesystem::path& file, bool force) {
  ImGuiIO& io = ImGui::GetIO();
  if (!force && !io.WantSaveIniSettings) return;
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  // ImGui raises this flag but leaves clearing it to the application; left set, each later call
  // would write the file again.
  io.WantSaveIniSettings = false;
  (void)platform::write_file_atomically(file, std::string_view(text, size));
}

}  // namespace quarn::ui

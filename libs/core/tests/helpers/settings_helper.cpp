// A child process for the settings tests: prints the folder roots it sees, or
// keeps saving settings until it is killed.
//
//   settings_helper roots           prints "name=path" lines and exits
//   settings_helper start           opens the settings store and exits
//   settings_helper set-all DIR     calls every setter once (folders under DIR), then
//                                   prints what the readers return
//   settings_helper write-loop N    saves cache budgets N, N+1, ... forever, saying
//                                   "ready" on standard output after the first save

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"

namespace qs = quarn::core::settings;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view mode = argv[1];
  if (mode == "roots") {
    std::printf("pid=%d\n", static_cast<int>(::getpid()));
    std::printf("config=%s\n", qs::config_root().c_str());
    std::printf("default_cache=%s\n", qs::default_cache_root().c_str());
    std::printf("cache=%s\n", qs::cache_root().c_str());
    std::printf("documents=%s\n", qs::default_documents_dir().c_str());
    std::printf("logs=%s\n", qs::logs_dir().c_str());
    return 0;
  }
  if (mode == "start") {
    (void)qs::settings_snapshot();
    return 0;
  }
  if (mode == "set-all" && argc >= 3) {
    const std::filesystem::path dir = argv[2];
    qs::set_scrub_memory(qs::ScrubMemory::Small);
    qs::set_cache_budget(12345);
    qs::set_custom_titlebar(false);
    qs::set_start_maximized(false);
    qs::set_check_on_startup(false);
    qs::set_last_export_dir(dir / "export");
    qs::set_cache_dir(dir / "cache");
    qs::set_last_project_dir(dir / "project");
    qs::set_last_import_dir(dir / "import");
    qs::set_caption_model("tiny.en");
    qs::set_proxy_settings({qs::ProxyQuality::High, 7, 30, 3, 2.5f});
    qs::set_preview(qs::PreviewResolution::Quarter);
    std::printf("preview=%s\n", std::string(qs::variant_name(qs::settings_preview())).c_str());
    std::printf("proxy.quality=%s\n", std::string(qs::variant_name(qs::settings_proxy().quality)).c_str());
    std::printf("cache_dir=%s\n", qs::settings_cache_dir().value_or("").c_str());
    std::printf("cache_root=%s\n", qs::cache_root().c_str());
    std::printf("budget=%llu\n", static_cast<unsigned long long>(qs::settings_cache_budget_bytes()));
    std::printf("start_maximized=%d\n", qs::read_start_maximized() ? 1 : 0);
    std::printf("custom_titlebar=%d\n", qs::settings_custom_titlebar() ? 1 : 0);
    std::printf("import_dir=%s\n", qs::settings_last_import_dir().value_or("").c_str());
    std::printf("open_dir=%s\n", qs::default_open_dir().c_str());
    std::printf("export_dir=%s\n", qs::default_export_dir(std::nullopt).c_str());
    return 0;
  }
  if (mode == "write-loop" && argc >= 3) {
    std::uint64_t n = 0;
    const char* text = argv[2];
    if (std::from_chars(text, text + std::strlen(text), n).ec != std::errc()) return 2;
    qs::set_cache_budget(n);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) qs::set_cache_budget(++n);
  }
  return 2;
}

// The program's entry: the command line, logging, the window options and the
// hand-over to the windowing shell.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "first_frame_clock.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ffmpeg/lazy_libraries.hpp"
#include "quarn/log/crash.hpp"
#include "quarn/log/log.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/platform/net/https.hpp"
#include "quarn/platform/session_bus.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/chrome/titlebar_mode.hpp"
#include "quarn/ui/logo/logo.hpp"
#include "quarn/ui/shell/shell.hpp"
#include "script_driver.hpp"

namespace {

constexpr std::string_view kVersion = QUARN_VERSION;
constexpr std::string_view kBuildChannel = "stable";
constexpr std::string_view kTarget = "quarn";

#if defined(_WIN32)
constexpr std::string_view kOs = "windows";
#elif defined(__linux__)
constexpr std::string_view kOs = "linux";
#else
constexpr std::string_view kOs = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

void start_logging() {
  using namespace quarn;
  auto config = log::LogConfig::create(core::settings::logs_dir(), core::settings::reports_dir(), std::string(kVersion))
                    .with_context("ffmpeg", ffmpeg::ffmpeg_path().string())
                    .with_context("build.channel", std::string(kBuildChannel));
  log::init_logging(std::move(config));
}

// Ends the process without static destructors: background jobs may still run
// detached and must never meet a destroyed store.
[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarn;
  std::optional<std::string> media_path;
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (arg == "-h" || arg == "--help") {
      fmt::print(
          "Quarn {} \u2014 a minimalist video editor\n\nUsage:\n  quarn [MEDIA_FILE]\n  quarn --version\n  quarn "
          "--help\n",
          kVersion);
      return 0;
    }
    if (arg == "-V" || arg == "--version") {
      fmt::print("quarn {}\n", kVersion);
      return 0;
    }
    media_path = std::string(arg);
  }

  // Neither this nor the HTTP layer's process-wide set-up is safe once other threads run.
  platform::prevent_session_bus_autolaunch();
  platform::net::init_https();
  start_logging();
  log::info(kTarget, "Quarn {} starting on {} {}", kVersion, kOs, kArch);

  if (media_path) {
    std::error_code ec;
    (void)std::filesystem::status(*media_path, ec);
    if (ec) {
      fmt::print(stderr, "quarn: no such file: {}\n", *media_path);
      log::flush_logging();
      end_process(1);
    }
  }

  ui::ShellOptions options;
  options.title = "Quarn";
  options.width = 1440;
  options.height = 900;
  options.min_width = 900;
  options.min_height = 600;
  options.icon = [] { return std::optional(ui::window_icon_image()); };
  options.maximized = core::settings::read_start_maximized();
  options.decorated = ui::titlebar_mode() != ui::TitlebarMode::Custom;

  script_driver_test_overrides();
  const ui::App* running = nullptr;
  ui::ShellHooks hooks = script_driver_hooks([&running] { return running; });
  // The crash hook's reading of debug information holds the loader's lock, which the
  // window's and GL's library loads wait for: it starts once the first frame is up,
  // after the FFmpeg libraries, which nothing before that frame needs, are loaded
  // and so have their debug information read too.
  hooks.after_swap = [then = std::move(hooks.after_swap), warmed = false]() mutable {
    if (then) then();
    if (std::exchange(warmed, true)) return;
    note_first_frame_clock();
    auto loading = log::spawn("quarn-libav", [] {
      ffmpeg::load_libav_libraries();
      log::warm_stack_information();
    });
    if (loading) {
      loading->detach();
    } else {
      log::warm_stack_information();
    }
  };
  const auto result = ui::run_shell(
      options,
      [path = std::move(media_path), &running](ui::CreationContext& context) mutable {
        auto app = ui::create_app(context, std::move(path));
        if (app) {
          script_driver_app_made(**app);
          running = app->get();
        }
        return app;
      },
      hooks);
  running = nullptr;
  if (!result) log::error(kTarget, "Quarn exited with an error: {}", result.error().message());
  log::info(kTarget, "Quarn exiting");
  log::flush_logging();
  if (!result) {
    fmt::print(stderr, "Error: {}\n", result.error().debug_description());
    end_process(1);
  }
  end_process(script_driver_exit_status(0));
}

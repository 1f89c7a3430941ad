// The windowing shell's loop: wait, gather the frame's events, update, present.
#include "quarn/ui/shell/shell.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <GL/gl.h>
#include <GL/glext.h>
#include <fmt/core.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "quarn/log/log.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/platform/window.hpp"
#include "quarn/ui/shell/click_counts.hpp"
#include "quarn/ui/shell/frame_drawer.hpp"
#include "quarn/ui/shell/frame_input_builder.hpp"
#include "quarn/ui/shell/key_feed.hpp"
#include "quarn/ui/shell/mouse_buttons.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/toolkit/ui_memory.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

constexpr std::string_view kShellTarget = "quarn_ui::shell";

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string_view(v) != "0";
}

// A frame count from the test environment; 0 when unset or not a number.
unsigned env_count(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return 0;
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(v, v + std::strlen(v), n);
  return ec == std::errc() && *end == '\0' ? n : 0;
}

std::optional<RenderState> make_render_state(platform::Window& window) {
  // Lets tests see the start-up fail the way it does on a machine without OpenGL 4.5.
  if (env_flag("QUARN_TEST_WITHHOLD_GL")) {
    log::warn(kShellTarget, "The OpenGL context is withheld (QUARN_TEST_WITHHOLD_GL)");
    return std::nullopt;
  }
  if (auto gl = window.create_gl_context(); !gl) {
    log::error(kShellTarget, "{}", gl.error().message());
    return std::nullopt;
  }
  auto device = gpu::Device::from_current_context(
      [w = window.sdl_window(), c = window.gl_context()] { return SDL_GL_MakeCurrent(w, c) == 0; });
  if (!device) {
    log::error(kShellTarget, "No GPU device on the window's context: {}", device.error().message());
    return std::nullopt;
  }
  RenderState state;
  state.queue = device->queue();
  state.device = std::move(*device);
  return state;
}

std::optional<std::chrono::nanoseconds> wait_for(const Repaint& next, std::chrono::steady_clock::time_point since) {
  switch (next.kind) {
    case Repaint::Kind::none: return std::nullopt;
    case Repaint::Kind::now: return std::chrono::nanoseconds{0};
    case Repaint::Kind::after: {
      const auto left = next.delay - (std::chrono::steady_clock::now() - since);
      return left.count() > 0 ? left : std::chrono::nanoseconds{0};
    }
  }
  return std::nullopt;
}

std::optional<PointerPos> pointer_in_window(const platform::Window& window) {
  const auto p = window.pointer();
  if (!p) return std::nullopt;
  const auto size = window.size();
  const int x = p->x, y = p->y;
  if (x < 0 || y < 0 || x >= size.width || y >= size.height) return std::nullopt;
  return PointerPos{static_cast<float>(x), static_cast<float>(y)};
}

// The binding takes the pointer from SDL's global state, which on X11 is refreshed only
// by raw input events; synthetic input (XTEST, as xdotool and VNC servers send it)
// brings none, so the pointer would stay where it was. While the pointer is in the
// window, SDL's own position, tracked from the window's motion events, is exact.
void use_tracked_pointer(const platform::Window& window) {
  if (SDL_GetMouseFocus() != window.sdl_window()) return;
  int x = 0, y = 0;
  (void)SDL_GetMouseState(&x, &y);
  ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

// Uncovered, shown again or given a new size: the server may hold none of what the
// window showed.
bool window_may_have_lost_its_pixels(Uint8 event) {
  switch (event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: return true;
    default: return false;
  }
}

void free_drops(std::vector<SDL_Event>& events) {
  for (auto& e : events) {
    if ((e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) && e.drop.file) {
      SDL_free(e.drop.file);
      e.drop.file = nullptr;
    }
  }
}

// What the window shows that needs no window to make, the fonts' atlas and the icon:
// made on a thread of their own while the window and its context open, which takes
// the UI thread far longer; made here when no thread starts or the thread died.
class WindowAssets {
 public:
  explicit WindowAssets(std::function<std::optional<RgbaImage>()> make_icon) : make_icon_(std::move(make_icon)) {
    auto started = log::spawn("quarn-ui-assets", [this] { make(); });
    if (started) thread_ = std::move(*started);
  }
  WindowAssets(const WindowAssets&) = delete;
  WindowAssets& operator=(const WindowAssets&) = delete;
  ~WindowAssets() {
    if (thread_.joinable()) thread_.join();
  }

  void finish() {
    if (thread_.joinable() && thread_.join()) return;
    make();
  }

  BuiltFonts fonts;
  std::optional<RgbaImage> icon;

 private:
  void make() {
    fonts = build_font_atlas();
    if (make_icon_) icon = make_icon_();
  }

  std::function<std::optional<RgbaImage>()> make_icon_;
  log::Thread thread_;
};

// The toolkit's context and back ends for the life of one run.
class Toolkit {
 public:
  Toolkit(const platform::Window& window, BuiltFonts fonts)
      : memory_file_(ui_memory_path()), fonts_(std::move(fonts.atlas)) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(fonts_.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    load_ui_memory(memory_file_);
    use_built_fonts(io, fonts);
    ImGui_ImplSDL2_InitForOpenGL(window.sdl_window(), window.gl_context());
    if (window.has_gl_context()) renderer_ = ImGui_ImplOpenGL3_Init("#version 450");
  }
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;
  ~Toolkit() {
    save_ui_memory(memory_file_, true);
    if (renderer_) ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }

  [[nodiscard]] bool renders() const noexcept { return renderer_; }
  void save_memory() const { save_ui_memory(memory_file_, false); }
  // From the renderer's first frame on the atlas lives in its texture, and the atlas's
  // own two copies of the pixels serve nothing: with three scripts' letters at the
  // text sizes they are most of the fonts' memory.
  void release_atlas_pixels() const {
    if (renderer_ && (fonts_->TexPixelsAlpha8 != nullptr || fonts_->TexPixelsRGBA32 != nullptr)) fonts_->ClearTexData();
  }

 private:
  std::filesystem::path memory_file_;
  std::unique_ptr<ImFontAtlas> fonts_;  // shared with the context, so it outlives it
  bool renderer_ = false;
};

}  // namespace

std::string ShellError::debug_description() const {
  const char* name = kind == Kind::window ? "Window" : "AppCreation";
  std::string escaped;
  for (const char c : detail) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return fmt::format("{}(\"{}\")", name, escaped);
}

void request_repaint() noexcept { platform::request_repaint(); }

std::expected<void, ShellError> run_shell(const ShellOptions& options, const AppFactory& factory,
                                          const ShellHooks& hooks) {
  platform::WindowOptions window_options{
      .title = options.title,
      .width = options.width,
      .height = options.height,
      .min_width = options.min_width,
      .min_height = options.min_height,
      .maximized = options.maximized,
      .decorated = options.decorated,
  };
  // SDL's double clicks stay within the toolkit's own distance (6 points).
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "6");
  WindowAssets assets(options.icon);
  auto window = platform::Window::open(window_options);
  if (!window) return std::unexpected(ShellError(ShellError::Kind::window, window.error().message()));

  assets.finish();
  if (assets.icon) window->set_icon(assets.icon->width, assets.icon->height, assets.icon->rgba);
  if (hooks.window_ready) hooks.window_ready(window->sdl_window());
  CreationContext context{.render_state = make_render_state(*window)};
  Toolkit toolkit(*window, std::move(assets.fonts));
  std::optional<FrameDrawer> drawer;
  if (toolkit.renders()) drawer.emplace();
  auto app = factory(context);
  if (!app) return std::unexpected(ShellError(ShellError::Kind::app_creation, app.error().message()));
  window->show();

  const unsigned exit_after = env_count("QUARN_TEST_EXIT_AFTER_FRAMES");
  unsigned frames = 0;
  Repaint next = Repaint::now();
  auto last_frame = std::chrono::steady_clock::now();
  std::vector<SDL_Event> events;
  WindowCommands commands;
  MouseButtonFeed buttons;
  KeyFeed keys;
  bool close_asked = false;  // the Close button asks through the next frame, like the window manager
  for (;;) {
    events.clear();
    if (hooks.keep_drawing && hooks.keep_drawing()) next = Repaint::now();
    platform::wait_for_events(wait_for(next, last_frame), events, next.wake_on_request);
    if (hooks.before_frame) hooks.before_frame(events);
    // One key press a frame: the toolkit and the shortcuts see every tap, in order.
    keys.frame(events);

    (void)window->follow_pointer();
    FrameInputBuilder builder(static_cast<Uint16>(SDL_GetModState()));
    builder.pointer_at_drop = [&window] { return pointer_in_window(*window); };
    bool button_changed = false;
    for (const auto& e : events) {
      button_changed |= e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_HIT_TEST)
        window->note_hit_test_press(e.window.timestamp);
      if (e.type == SDL_WINDOWEVENT && drawer && window_may_have_lost_its_pixels(e.window.event)) drawer->show_whole();
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
        give_key_to_toolkit(e.key);
      else
        ImGui_ImplSDL2_ProcessEvent(&e);
      builder.add(e);
    }
    free_drops(events);

    if (toolkit.renders()) {
      ImGui_ImplOpenGL3_NewFrame();
      toolkit.release_atlas_pixels();
    }
    ImGui_ImplSDL2_NewFrame();
    // The binding's buttons come from SDL's state; ours from the frame's events, one
    // change a frame, so a press and release in one frame still make a click.
    const auto held = buttons.frame(events, sdl_buttons_down(SDL_GetMouseState(nullptr, nullptr)));
    for (std::size_t b = 0; b < held.size(); ++b) ImGui::GetIO().MouseDown[b] = held[b];
    use_tracked_pointer(*window);
    // The binding measures the pointer from where SDL believes the window is, which
    // openbox's maximise leaves stale; the window's own query is exact.
    if (ImGui::IsMousePosValid())
      if (const auto p = window->pointer()) ImGui::GetIO().MousePos = ImVec2(float(p->x), float(p->y));
    ImGui::NewFrame();
    carry_click_counts(buttons.press_clicks());
    begin_frame();  // the item log starts afresh each frame
    FrameInput input = builder.finish();
    input.close_requested |= std::exchange(close_asked, false);
    // Read once: a signal that lands later in the frame is the next frame's.
    const bool terminating = platform::termination_requested();
    input.close_requested |= terminating;
    const auto points = window->size();
    input.pixels_per_point = window->pixels_per_point();
    input.window = WindowState{
        .width = static_cast<float>(points.width),
        .height = static_cast<float>(points.height),
        .maximized = window->is_maximized(),
        .fullscreen = window->is_fullscreen(),
        .focused = window->has_focus(),
    };
    input.time = std::chrono::steady_clock::now();
    commands.list.clear();
    commands.hit = {};
    commands.drag.reset();
    if (window->take_maximize_toggle())
      commands.push(window->is_maximized() ? WindowCommand::restore : WindowCommand::maximize);
    input.commands = &commands;
    next = (*app)->update(input);
    // A delay counts from the answer: a paced one names when the next picture is due,
    // however long this frame then takes to draw.
    last_frame = std::chrono::steady_clock::now();
    // A release held back for the next frame (a click that went down and up between
    // two frames, a key tapped as quickly) completes there.
    if (button_changed || buttons.pending() || keys.pending()) next = next.sooner(Repaint::now());
    ImGui::Render();
    if (drawer) {
      window->make_current();
      const DrawnFrame drawn = drawer->draw(*window, *ImGui::GetDrawData());
      // The boxes' text is made only when asked for: this runs in every frame.
      if (log::enabled(log::Level::trace, kShellTarget))
        log::trace(kShellTarget, "Frame {} draws {}{}{}", frames + 1, drawn_boxes_text(drawn.drawn),
                   drawn.whole ? ", whole" : "", drawn.swapped ? ", swapped" : "");
      if (hooks.before_swap) hooks.before_swap();
      drawer->present(*window);
      if (hooks.after_swap) hooks.after_swap();
    }
    ++frames;
    // Lets a test count the frames an idle editor draws; filtered out unless asked for.
    log::trace(kShellTarget, "Frame {} drawn", frames);
    toolkit.save_memory();

    bool close = false, cancel = false;
    for (const WindowCommand command : commands.list) {
      switch (command) {
        case WindowCommand::close: close = true; break;
        case WindowCommand::cancel_close: cancel = true; break;
        case WindowCommand::maximize: window->maximize(); break;
        case WindowCommand::minimize: window->minimize(); break;
        case WindowCommand::restore: window->restore(); break;
        case WindowCommand::decorations_on: window->set_decorations(true); break;
        case WindowCommand::decorations_off: window->set_decorations(false); break;
        case WindowCommand::request_close:
          close_asked = true;
          platform::request_repaint();
          break;
      }
    }
    if (commands.drag) window->begin_drag(commands.drag->direction, commands.drag->press_x, commands.drag->press_y);
    // The pointer may leave the window, whose events then stop.
    if (window->follows_pointer()) next = next.sooner(Repaint::after(std::chrono::milliseconds(15)));
    {
      platform::WindowHitAreas areas;
      if (commands.hit.drag) {
        const HitRect& d = *commands.hit.drag;
        areas.drag = platform::HitArea{d.x0, d.y0, d.x1, d.y1};
      }
      for (const auto& [direction, r] : commands.hit.grips)
        areas.grips.push_back({direction, platform::HitArea{r.x0, r.y0, r.x1, r.y1}});
      (void)window->set_hit_areas(std::move(areas));
    }
    // A termination signal's close ends the loop whatever the frame asked.
    if (close || terminating || (input.close_requested && !cancel)) break;
    if (exit_after != 0 && frames >= exit_after) break;
    if (hooks.finished && hooks.finished()) break;
  }
  // The application may hold GPU objects of the window's context.
  window->make_current();
  app->reset();
  drawer.reset();
  return {};
}

}  // namespace quarn::ui

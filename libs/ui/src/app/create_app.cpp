// The application factory handed to the windowing shell.
#include <cstdio>
#include <utility>

#include <fmt/core.h>
#include <imgui.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/toolkit/scroll_style.hpp"

namespace quarn::ui {

// The scroll style is installed before the application is built. A startup error is printed to
// stderr and still returned, so the caller has to check the result before using the pointer.
std::expected<std::unique_ptr<App>, AppError> create_app(CreationContext& context,
                                                         std::optional<std::string> media_path) {
  install_scroll_style(ImGui::GetStyle());
  auto app = App::from_creation_context(std::move(media_path), context.render_state);
  if (!app) fmt::print(stderr, "quarn: startup failed: {}\n", app.error().message());
  return app;
}

}  // namespace quarn::ui

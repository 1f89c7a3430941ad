// Construction of the application object.
#include "quarn/ui/app/app.hpp"

#include <utility>

namespace quarn::ui {

App::App(GpuContext gpu, RenderState render) : gpu_(std::move(gpu)), render_(std::move(render)) {}

App::~App() = default;

std::expected<std::unique_ptr<App>, AppError> App::create(std::optional<std::string> media_path, GpuContext gpu,
                                                          RenderState render) {
  (void)media_path;
  return std::unique_ptr<App>(new App(std::move(gpu), std::move(render)));
}

}  // namespace quarn::ui

#pragma once
// The shell's GPU render state: the device of our GPU layer on the window's OpenGL
// context, and what the toolkit's renderer draws into.

#include <string>

#include "quarn/gpu/gpu.hpp"

namespace quarn::ui {

struct RenderState {
  gpu::Device device;
  gpu::Queue queue;
  gpu::TextureFormat target_format = gpu::TextureFormat::Rgba8Unorm;
  std::string renderer = "imgui_impl_opengl3";  // the toolkit's GPU renderer
};

}  // namespace quarn::ui

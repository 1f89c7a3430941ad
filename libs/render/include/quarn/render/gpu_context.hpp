#pragma once
// The GPU device and its queue, handed to every renderer operation that creates GPU
// objects or submits work. The preview passes the window's device, an export the
// headless device it made for itself.

#include <quarn/gpu/gpu.hpp>

namespace quarn::render {

struct GpuContext {
  gpu::Device device;
  gpu::Queue queue;

  static GpuContext from_device(gpu::Device device) {
    gpu::Queue queue = device.queue();
    return {std::move(device), std::move(queue)};
  }
};

// When a renderer compiles its shaders: at once, or on its first draw (or its
// `prepare`), for one made before anything asks it to draw.
enum class PipelineBuild { now, deferred };

}  // namespace quarn::render

#pragma once
// Showing part of a GLX window's back buffer without a swap (GLX_MESA_copy_sub_buffer),
// which leaves the back buffer as it was: Mesa's drivers offer it, the software
// rasteriser among them, where a frame drawn whole costs most.

#include <memory>
#include <span>

#include "quarn/platform/window.hpp"

namespace quarn::platform::detail {

class SubBufferCopy {
 public:
  // For the GLX context current on this thread; nothing when the context is not GLX's
  // or its display lacks the extension.
  [[nodiscard]] static std::unique_ptr<SubBufferCopy> find() noexcept;
  SubBufferCopy(const SubBufferCopy&) = delete;
  SubBufferCopy& operator=(const SubBufferCopy&) = delete;
  ~SubBufferCopy();

  // Shows these boxes of the current drawable; false when the server refused one: it
  // lay outside the back buffer, which is sized anew only at a swap.
  [[nodiscard]] bool show(std::span<const PixelRect> boxes) const noexcept;

 private:
  SubBufferCopy() = default;

  void* library_ = nullptr;  // holds the GL library the functions live in
  void* (*current_display_)() = nullptr;
  unsigned long (*current_drawable_)() = nullptr;
  void (*copy_)(void*, unsigned long, int, int, int, int) = nullptr;
};

}  // namespace quarn::platform::detail

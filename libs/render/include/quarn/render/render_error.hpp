#pragma once
// The renderers' error; `text()` is the message shown to people.

#include <string>
#include <string_view>

#include <quarn/gpu/error.hpp>

namespace quarn::render {

// How long a read-back waits for the GPU before it gives up.
inline constexpr int kReadBackTimeoutSeconds = 5;

struct RenderError {
  enum class Kind { NoAdapter, DeviceRequestFailed, BufferMapFailed, InvalidDimensions, GpuWaitTimeout };

  Kind kind = Kind::NoAdapter;
  std::string detail;  // the GPU layer's error text, or the dimension message

  [[nodiscard]] static RenderError no_adapter() { return {Kind::NoAdapter, {}}; }
  [[nodiscard]] static RenderError device_request_failed(const gpu::Error& e) {
    return {Kind::DeviceRequestFailed, e.message()};
  }
  [[nodiscard]] static RenderError buffer_map_failed(const gpu::Error& e) {
    return {Kind::BufferMapFailed, e.message()};
  }
  [[nodiscard]] static RenderError invalid_dimensions(std::string message) {
    return {Kind::InvalidDimensions, std::move(message)};
  }
  [[nodiscard]] static RenderError gpu_wait_timeout() { return {Kind::GpuWaitTimeout, {}}; }

  [[nodiscard]] std::string message() const;
  // The variant's name with its payload, for logs.
  std::string debug() const;
  friend bool operator==(const RenderError&, const RenderError&) = default;
};

std::string_view kind_name(RenderError::Kind kind) noexcept;

}  // namespace quarn::render

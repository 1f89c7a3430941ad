/*
 * Turns a render error into text: a sentence for people from message, and a compact form for logs
 * and tests from debug, which builds on kind_name. The kind picks the wording, and detail fills in
 * the specifics for the kinds that use it.
 */
#include <fmt/core.h>

#include <quarn/render/render_error.hpp>

namespace quarn::render {

std::string_view kind_name(RenderError::Kind kind) noexcept {
  switch (kind) {
    case RenderError::Kind::NoAdapter: return "NoAdapter";
    case RenderError::Kind::DeviceRequestFailed: return "DeviceRequestFailed";
    case RenderError::Kind::BufferMapFailed: return "BufferMapFailed";
    case RenderError::Kind::InvalidDimensions: return "InvalidDimensions";
    case RenderError::Kind::GpuWaitTimeout: return "GpuWaitTimeout";
  }
  // Reached only when kind holds a value outside the enumerators. Leaving out a default case lets
  // compilers warn when a new kind is not handled above.
  return "NoAdapter";
}

std::string RenderError::message() const {
  switch (kind) {
    case Kind::NoAdapter: return "No compatible GPU adapter found";
    case Kind::DeviceRequestFailed: return fmt::format("Failed to acquire GPU device: {}", detail);
    case Kind::BufferMapFailed: return fmt::format("Buffer map error: {}", detail);
    case Kind::InvalidDimensions: return fmt::format("Render dimension error: {}", detail);
    case Kind::GpuWaitTimeout:
      return fmt::format(
          "GPU did not complete the submitted work within {}s - the device is probably lost (the graphics driver "
          "may have reset it). The frame could not be read back.",
          kReadBackTimeoutSeconds);
  }
  return {};
}

std::string RenderError::debug() const {
  // Neither kind shows detail in message, so the bare name is enough. An InvalidDimensions error
  // with the detail 0x0 gives InvalidDimensions("0x0").
  if (kind == Kind::NoAdapter || kind == Kind::GpuWaitTimeout) return std::string(kind_name(kind));
  return fmt::format("{}(\"{}\")", kind_name(kind), detail);
}

}  // namespace quarn::render

// Devices: the headless EGL context, the caller's window context, the debug output
// and error routing, and the bookkeeping of submissions and fences.
#include "objects.hpp"

#define EGL_EGLEXT_PROTOTYPES
#include <cstring>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fmt/core.h>

#include <quarn/log/log.hpp>

namespace quarn::gpu {
namespace detail {
namespace {

constexpr std::string_view kTarget = "quarn_gpu";

// The device whose context activate() last bound on this thread. It is kept per thread because an
// OpenGL context is current per thread.
thread_local DeviceState* t_current = nullptr;

const char* debug_type_name(GLenum type) {
  switch (type) {
    case GL_DEBUG_TYPE_ERROR: return "error";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "deprecated";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "undefined behaviour";
    case GL_DEBUG_TYPE_PORTABILITY: return "portability";
    case GL_DEBUG_TYPE_PERFORMANCE: return "performance";
    default: return "other";
  }
}

// Errors and undefined behaviour go through report() and so count as device errors; the rest is
// only logged. Output is synchronous, so this runs inside the OpenGL call that caused the message.
void APIENTRY on_debug_message(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar* message,
                               const void* user) {
  auto* state = static_cast<DeviceState*>(const_cast<void*>(user));
  // A negative length means that the message ends with a null character.
  std::string text(message, length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
  if (type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR) {
    state->report(ErrorKind::Validation, fmt::format("OpenGL {} ({}): {}", debug_type_name(type), id, text));
    return;
  }
  const auto level = severity == GL_DEBUG_SEVERITY_HIGH ? quarn::log::Level::warn : quarn::log::Level::debug;
  quarn::log::record(level, kTarget, "OpenGL {} ({}): {}", debug_type_name(type), id, text);
}

// glGetString returns null on failure, which must not reach the std::string constructor.
std::string gl_string(GLenum name) {
  const auto* s = reinterpret_cast<const char*>(glGetString(name));
  return s ? s : "";
}

// Checks the version of the current context and sets up what every device relies on.
[[nodiscard]] std::expected<void, Error> prepare_context(DeviceState& state) {
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  // Major and minor are joined into one number: 4.5 gives 45 and passes, 3.3 gives 33 and fails.
  // The variables start at 0, so a query that writes nothing fails as well.
  if (major * 10 + minor < 45 || !(profile & GL_CONTEXT_CORE_PROFILE_BIT)) {
    return std::unexpected(Error{ErrorKind::DeviceRequestFailed,
                                 fmt::format("OpenGL 4.5 core is needed, the context offers {}.{}", major, minor)});
  }
  state.renderer = gl_string(GL_RENDERER);
  GLint flags = 0;
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  // OpenGL keeps the raw address of the state, so the state must not move. The destructor removes
  // the callback before the object goes away.
  glDebugMessageCallback(on_debug_message, &state);
  // Turns on messages of every severity; those of low severity are off by default.
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  // Mesa delivers error messages on debug contexts only; elsewhere glGetError is polled.
  state.debug_output = (flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0;
  // Drops errors left from before, which the first check_gl() would otherwise blame on our own
  // calls.
  while (glGetError() != GL_NO_ERROR) {
  }
  quarn::log::info(kTarget, "OpenGL {}.{} core on {}", major, minor, state.renderer);
  return {};
}

}  // namespace

// The context has to be current for the fences and the callback to be removed, and it may be
// destroyed only after that, so release comes last. A window context has no release function and
// is left to its owner.
DeviceState::~DeviceState() {
  activate();
  for (auto& [index, fence] : fences) glDeleteSync(fence);
  fences.clear();
  glDebugMessageCallback(nullptr, nullptr);
  if (t_current == this) t_current = nullptr;
  if (release) release();
}

// Costs almost nothing when the context is already bound on this thread. After a failure t_current
// stays as it was, so the next call tries again.
void DeviceState::activate() {
  if (t_current == this) return;
  if (make_current && !make_current()) {
    report(ErrorKind::DeviceLost, "The GPU context could not be made current");
    return;
  }
  t_current = this;
}

// Unbinding lets another thread take the context. Devices made from a window context have no
// unbind function, so nothing happens for them.
void DeviceState::deactivate() {
  if (t_current != this || !unbind) return;
  unbind();
  t_current = nullptr;
}

// A handler replaces the log output, but the error is counted either way. The handler may run
// inside an OpenGL debug callback, where calling OpenGL is not allowed.
void DeviceState::report(ErrorKind kind, std::string message) {
  ++errors;
  Error error{kind, std::move(message)};
  if (handler) {
    handler(error);
  } else {
    quarn::log::error(kTarget, "{}", error.message());
  }
}

// Loops because several error flags can be set at once. On a debug context the callback has
// already reported them, so they are only cleared here and not counted twice.
void DeviceState::check_gl(const char* where) {
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    if (!debug_output) report(ErrorKind::Validation, fmt::format("OpenGL error 0x{:04x} in {}", e, where));
  }
}

// Submissions finish in order, so one finished index covers all earlier ones. With fences 4, 5 and
// 6, index 5 deletes the first two and keeps 6. An older index never moves last_completed back.
void DeviceState::retire_through(SubmissionIndex index) {
  if (index > last_completed) last_completed = index;
  while (!fences.empty() && fences.front().first <= last_completed) {
    glDeleteSync(fences.front().second);
    fences.pop_front();
  }
}

void DeviceState::poll_fences() {
  while (!fences.empty()) {
    // A timeout of 0 asks for the state without waiting. The first fence that is not ready ends
    // the loop, since those behind it are later.
    const GLenum r = glClientWaitSync(fences.front().second, 0, 0);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) break;
    retire_through(fences.front().first);
  }
}

void DeviceState::complete_maps() {
  // Callbacks may ask for new mappings, so the ready ones are taken out first.
  std::vector<PendingMap> ready;
  for (auto it = pending_maps.begin(); it != pending_maps.end();) {
    if (it->after <= last_completed) {
      ready.push_back(std::move(*it));
      it = pending_maps.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& map : ready) {
    BufferObject& b = *map.buffer;
    const void* p = glMapNamedBufferRange(b.name, static_cast<GLintptr>(b.map_offset),
                                          static_cast<GLsizeiptr>(b.map_size), GL_MAP_READ_BIT);
    // The OpenGL error is collected here, and the state is reset before the callback so that it
    // can ask for the mapping again.
    if (!p) {
      check_gl("map_async");
      b.map_state = BufferObject::MapState::Unmapped;
      if (map.callback) map.callback(std::unexpected(Error{ErrorKind::BufferMap, "The buffer could not be mapped"}));
      continue;
    }
    b.mapped = static_cast<const std::byte*>(p);
    b.map_state = BufferObject::MapState::Mapped;
    // The pointer and the state are already set, so the callback can read the data through
    // get_mapped_range(). The empty value means success.
    if (map.callback) map.callback({});
  }
}

}  // namespace detail

// Makes a context without any window or surface through Mesa's surfaceless platform, so it works
// without a display server. Each step that fails returns its own error.
std::expected<Device, Error> Device::create_headless() {
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) {
    return std::unexpected(Error{ErrorKind::NoAdapter, "EGL has no platform displays"});
  }
  EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    return std::unexpected(Error{ErrorKind::NoAdapter, "EGL has no surfaceless display"});
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    return std::unexpected(
        Error{ErrorKind::NoAdapter, fmt::format("EGL could not be initialised (0x{:04x})", eglGetError())});
  }
  // EGL creates OpenGL ES contexts by default; this selects desktop OpenGL for the thread before
  // the context is made.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(display);
    return std::unexpected(Error{ErrorKind::DeviceRequestFailed, "EGL offers no OpenGL"});
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            4,
                            EGL_CONTEXT_MINOR_VERSION,
                            5,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_CONTEXT_OPENGL_DEBUG,
                            EGL_TRUE,
                            EGL_NONE};
  // A debug context makes errors arrive through the callback. No framebuffer configuration is
  // needed, as the context never draws to an EGL surface.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (context == EGL_NO_CONTEXT) {
    // Read before eglTerminate, which would replace the error code with its own.
    const EGLint code = eglGetError();
    eglTerminate(display);
    return std::unexpected(Error{ErrorKind::DeviceRequestFailed,
                                 fmt::format("No OpenGL 4.5 core context could be made (EGL error 0x{:04x})", code)});
  }
  auto state = std::make_shared<detail::DeviceState>();
  state->make_current = [display, context] {
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
  };
  state->unbind = [display] { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); };
  state->release = [display, context] {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    // The display is shared by every device of the process and stays initialised.
  };
  // Called directly so that a failure is returned to the caller; activate() would only report it.
  // The activate() below then records the context as current on this thread.
  if (!state->make_current()) {
    state->release();
    return std::unexpected(Error{ErrorKind::DeviceRequestFailed, "The headless context could not be made current"});
  }
  state->activate();
  // On failure the state is dropped here, and its destructor destroys the context.
  if (auto ok = detail::prepare_context(*state); !ok) return std::unexpected(ok.error());
  Device device;
  device.state_ = std::move(state);
  return device;
}

// The context stays the caller's: neither unbind nor release is set, so the device never destroys
// it and release_thread() has no effect. The function passed in is kept and called whenever
// another device was active on the thread.
std::expected<Device, Error> Device::from_current_context(MakeCurrent make_current) {
  auto state = std::make_shared<detail::DeviceState>();
  state->make_current = std::move(make_current);
  if (!state->make_current || !state->make_current()) {
    return std::unexpected(Error{ErrorKind::DeviceRequestFailed, "The window's GPU context could not be made current"});
  }
  state->activate();
  if (auto ok = detail::prepare_context(*state); !ok) return std::unexpected(ok.error());
  Device device;
  device.state_ = std::move(state);
  return device;
}

Queue Device::queue() const {
  Queue q;
  q.device_ = state_;
  return q;
}

void Device::set_error_handler(ErrorHandler handler) const { state_->handler = std::move(handler); }

std::uint64_t Device::error_count() const noexcept { return state_->errors; }

std::string Device::adapter_name() const { return state_->renderer; }

void Device::release_thread() const { state_->deactivate(); }

// Fences come first, so mappings that waited for a submission found finished here are completed in
// the same call. Without calls to poll() or wait(), no mapping becomes ready.
void Device::poll() const {
  state_->activate();
  state_->poll_fences();
  state_->complete_maps();
}

// Blocks until the submission is finished or the timeout has passed. For one already known to be
// finished it does not wait, but still completes the mappings that are ready.
std::expected<void, Error> Device::wait(SubmissionIndex submission, std::chrono::nanoseconds timeout) const {
  auto& s = *state_;
  s.activate();
  if (submission > s.last_submitted) {
    return std::unexpected(Error{ErrorKind::Validation, fmt::format("Submission {} was never made", submission)});
  }
  if (submission > s.last_completed) {
    // Finds the first fence at or after the submission, which the rising order of the list makes
    // the earliest one that proves it finished.
    auto it = s.fences.begin();
    while (it != s.fences.end() && it->first < submission) ++it;
    if (it == s.fences.end()) {
      return std::unexpected(Error{ErrorKind::DeviceLost, "The submission has no fence"});
    }
    // A negative timeout becomes 0, which only tests the fence.
    const auto ns = static_cast<GLuint64>(timeout.count() > 0 ? timeout.count() : 0);
    const GLenum r = glClientWaitSync(it->second, GL_SYNC_FLUSH_COMMANDS_BIT, ns);
    // The fence stays in the list, so the caller can wait for the same submission again.
    if (r == GL_TIMEOUT_EXPIRED) {
      return std::unexpected(Error{ErrorKind::Timeout, "The GPU did not finish the submission in time"});
    }
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) {
      s.check_gl("wait");
      return std::unexpected(Error{ErrorKind::DeviceLost, "Waiting for the GPU failed"});
    }
    s.retire_through(it->first);
  }
  // Callbacks of finished mappings run before this returns, so the data can be read right after a
  // successful wait.
  s.complete_maps();
  return {};
}

}  // namespace quarn::gpu

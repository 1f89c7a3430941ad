// Proof of the headless GPU stack: an OpenGL 4.5 core context on EGL's surfaceless
// platform (Mesa llvmpipe), a draw into an RGBA8 texture, a compute shader writing a
// storage buffer, a fence wait with a time-out and mapped read-backs of exact bytes.
#include <gtest/gtest.h>

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/glcorearb.h>

namespace {

// Owns the EGL display and context for one run. The fields start at EGL's "none" values, so the
// destructor releases just what open_headless got as far as making, and a failed ASSERT_ that
// returns early still cleans up. Pass it by reference: a copy's destructor would terminate the
// same display a second time.
struct Headless {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;

  ~Headless() {
    if (display != EGL_NO_DISPLAY) {
      // Unbinding comes first because EGL puts off destroying a context while it is current on a
      // thread.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
      eglTerminate(display);
    }
  }
};

// Global because on_debug is a plain function registered with a null user pointer and has nowhere
// else to write.
std::vector<std::string> g_gl_errors;

void APIENTRY on_debug(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*) {
  // Errors count at whatever severity, and high severity counts for whatever type; a medium
  // performance note, for example, is dropped.
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) g_gl_errors.emplace_back(message);
}

// Returns the shader name even when compilation fails: ADD_FAILURE records the log and carries on,
// so the link that follows fails too and its log is printed as well.
GLuint compile(GLenum stage, const char* text) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    ADD_FAILURE() << "shader: " << log;
  }
  return shader;
}

// Takes over the shaders: after the call their names belong to the program and must not be reused
// by the caller.
GLuint link(std::initializer_list<GLuint> shaders) {
  GLuint program = glCreateProgram();
  for (GLuint s : shaders) glAttachShader(program, s);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    ADD_FAILURE() << "link: " << log;
  }
  // Deleting an attached shader just marks it; it goes away with the program that still holds it.
  for (GLuint s : shaders) glDeleteShader(s);
  return program;
}

// Returns void because the ASSERT_ macros return from the function they stand in. Handles go into
// `h` as soon as they are made, so whatever exists at a failure is released by its destructor.
void open_headless(Headless& h) {
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  ASSERT_NE(get_platform_display, nullptr);
  h.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  ASSERT_NE(h.display, EGL_NO_DISPLAY);
  EGLint major = 0, minor = 0;
  ASSERT_TRUE(eglInitialize(h.display, &major, &minor));
  // EGL starts each thread on OpenGL ES, so without this call the context request would not be for
  // desktop OpenGL.
  ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
  const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                    4,
                                    EGL_CONTEXT_MINOR_VERSION,
                                    5,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                    EGL_CONTEXT_OPENGL_DEBUG,
                                    EGL_TRUE,
                                    EGL_NONE};
  // No config is needed, since there is no surface whose pixel format the context would have to
  // match.
  h.context = eglCreateContext(h.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attribs);
  ASSERT_NE(h.context, EGL_NO_CONTEXT) << "eglCreateContext: 0x" << std::hex << eglGetError();
  ASSERT_TRUE(eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, h.context));
}

void draw_compute_fence_and_read_back() {
  Headless h;
  // A failed ASSERT_ inside open_headless ends just that function; this wrapper stops the caller
  // too, before a GL call runs without a context.
  ASSERT_NO_FATAL_FAILURE(open_headless(h));

  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  // Version 4.5 gives 4 * 10 + 5 = 45 and 4.6 gives 46, so later versions pass as well.
  ASSERT_GE(major * 10 + minor, 45);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

  glEnable(GL_DEBUG_OUTPUT);
  // Synchronous output runs the callback inside the GL call that raised the message, so
  // g_gl_errors needs no lock and is complete when checked at the end.
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(on_debug, nullptr);
  g_gl_errors.clear();

  // Draw: a full-screen triangle whose colour depends on the pixel's column half.
  constexpr int kW = 8, kH = 4;
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, kW, kH);
  GLuint framebuffer = 0;
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
  ASSERT_EQ(glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

  // Vertex indices 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so clip positions (-1,-1), (3,-1)
  // and (-1,3): one triangle that covers the whole target without a vertex buffer. gl_FragCoord.x
  // lies at pixel centres, so column 3 is 3.5 and red, column 4 is 4.5 and takes the other colour.
  GLuint draw = link({compile(GL_VERTEX_SHADER, R"(#version 450 core
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})"),
                      compile(GL_FRAGMENT_SHADER, R"(#version 450 core
layout(location = 0) out vec4 color;
void main() {
  color = gl_FragCoord.x < 4.0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 128.0 / 255.0, 1.0, 64.0 / 255.0);
})")});
  // The core profile refuses to draw without a bound vertex array, even when no attribute is read.
  GLuint vao = 0;
  glCreateVertexArrays(1, &vao);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, kW, kH);
  const GLfloat clear[4] = {0, 0, 0, 0};
  // Transparent black matches neither expected colour, so a pixel the triangle missed fails the
  // comparison.
  glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, clear);
  glUseProgram(draw);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);

  // Compute: each invocation writes its index squared.
  constexpr int kCount = 64;
  GLuint storage = 0;
  glCreateBuffers(1, &storage);
  // With flags 0 the buffer can't be mapped, which is why the results are copied to `values`
  // below.
  glNamedBufferStorage(storage, kCount * 4, nullptr, 0);
  GLuint compute = link({compile(GL_COMPUTE_SHADER, R"(#version 450 core
layout(local_size_x = 16) in;
layout(std430, binding = 0) buffer Out { uint values[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  values[i] = i * i + 7u;
})")});
  glUseProgram(compute);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, storage);
  // 64 / 16 = 4 groups of 16 invocations, which write indices 0 to 63 once each.
  glDispatchCompute(kCount / 16, 1, 1);
  // Shader writes to a storage buffer are not ordered against later commands by themselves; the
  // barrier makes them visible to the buffer copy below.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT);

  // Read-back through mappable buffers: texture into a pixel-pack buffer, storage by copy.
  const GLsizeiptr pixel_bytes = kW * kH * 4;
  GLuint pixels = 0, values = 0;
  glCreateBuffers(1, &pixels);
  glNamedBufferStorage(pixels, pixel_bytes, nullptr, GL_MAP_READ_BIT);
  glCreateBuffers(1, &values);
  glNamedBufferStorage(values, kCount * 4, nullptr, GL_MAP_READ_BIT);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pixels);
  // With a pixel-pack buffer bound, the last argument is an offset into it, so null means byte 0.
  // Rows are 8 * 4 = 32 bytes, which the default pack alignment of 4 leaves without padding.
  glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixel_bytes), nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glCopyNamedBufferSubData(storage, values, 0, 0, kCount * 4);

  // Placed after both copies, so its signal means that both read-back buffers are filled.
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ASSERT_NE(fence, nullptr);
  // The flush bit sends the fence to the GPU; without it the wait could run out on commands still
  // queued. The limit is ten seconds in nanoseconds.
  const GLenum waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
  EXPECT_TRUE(waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED) << std::hex << waited;
  glDeleteSync(fence);

  const auto* px = static_cast<const std::uint8_t*>(glMapNamedBufferRange(pixels, 0, pixel_bytes, GL_MAP_READ_BIT));
  ASSERT_NE(px, nullptr);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = px + (y * kW + x) * 4;
      // The shader's 128/255 and 64/255 come back as exactly 128 and 64, so the bytes can be
      // compared without a tolerance.
      const std::uint8_t want[4] = {std::uint8_t(x < 4 ? 255 : 0), std::uint8_t(x < 4 ? 0 : 128),
                                    std::uint8_t(x < 4 ? 0 : 255), std::uint8_t(x < 4 ? 255 : 64)};
      EXPECT_EQ(std::memcmp(p, want, 4), 0)
          << "pixel " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
    }
  }
  glUnmapNamedBuffer(pixels);

  const auto* v = static_cast<const std::uint32_t*>(glMapNamedBufferRange(values, 0, kCount * 4, GL_MAP_READ_BIT));
  ASSERT_NE(v, nullptr);
  // The added 7 makes index 0 non-zero, so a zeroed buffer fails at once; index 63 gives 3969 + 7
  // = 3976.
  for (std::uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(v[i], i * i + 7u) << i;
  glUnmapNamedBuffer(values);

  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // The streamed front() is evaluated just when the check fails, which is when the list has an
  // entry.
  EXPECT_TRUE(g_gl_errors.empty()) << g_gl_errors.front();

  // A failed ASSERT_ above skips these deletions; the objects then go with the context when `h` is
  // destroyed.
  GLuint buffers[] = {storage, pixels, values};
  glDeleteBuffers(3, buffers);
  glDeleteProgram(draw);
  glDeleteProgram(compute);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

}  // namespace

TEST(EglHeadless, DrawComputeFenceAndReadBack) {
#if defined(QUARN_SANITIZED_TREE)
  // Mesa leaks a few bytes after eglTerminate has unloaded the driver, where
  // LeakSanitizer can neither name nor suppress them. The work runs in a child that
  // ends before the leak check and answers with its exit code; its failures print there.
  EXPECT_EXIT(
      {
        draw_compute_fence_and_read_back();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
#else
  draw_compute_fence_and_read_back();
#endif
}

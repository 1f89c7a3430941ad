// Pictures for the GUI on Mesa's software driver: the texels and the filtering the
// GUI's renderer sees, the label, the refused bitmaps and the texture's lifetime.
#include "quarn/gpu/image_texture.hpp"

#define GL_GLEXT_PROTOTYPES
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <GL/glcorearb.h>

#include "gpu_test_device.hpp"

namespace quarn::gpu {
namespace {

using testing::GpuTest;

using ImageTextureTest = GpuTest;

// Turns the pointer-shaped id back into the GL texture name it carries, so the tests can ask
// OpenGL about the texture directly.
GLuint gl_name(const ImageTexture& t) { return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(t.toolkit_id())); }

// If the query fails the value stays 0, which equals none of the constants it is compared with.
GLint parameter(GLuint name, GLenum which) {
  GLint value = 0;
  glGetTextureParameteriv(name, which, &value);
  return value;
}

TEST_F(ImageTextureTest, UploadKeepsTheRowsAndFiltersLinearlyWithinTheEdges) {
  // Every texel differs, so a flipped, shifted or swizzled upload shows.
  std::vector<std::uint8_t> pixels;
  // Red and alpha grow with the index, so texel 5 is (50, 7, 250, 200); the largest product, 40 *
  // 5 = 200, still fits a byte.
  for (std::uint8_t i = 0; i < 6; ++i)
    pixels.insert(pixels.end(), {std::uint8_t(10 * i), 7, 250, std::uint8_t(40 * i)});
  auto made = ImageTexture::upload(device, {3, 2, pixels}, "logo_3x2");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->width(), 3u);
  EXPECT_EQ(made->height(), 2u);
  const GLuint name = gl_name(*made);
  ASSERT_TRUE(glIsTexture(name));
  // Read straight from the texture: it is made for showing, not for copies.
  std::vector<std::uint8_t> texels(pixels.size());
  // An alignment of 1 packs the rows for whatever width, so the bytes compare directly with the
  // source vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()), texels.data());
  EXPECT_EQ(texels, pixels);
  EXPECT_EQ(parameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(parameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(parameter(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(parameter(name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  std::array<char, 32> label{};
  GLsizei length = 0;
  // The returned length leaves out the terminating null, so the string built from it compares
  // equal.
  glGetObjectLabel(GL_TEXTURE, name, label.size(), &length, label.data());
  EXPECT_EQ(std::string(label.data(), length), "logo_3x2");
}

TEST_F(ImageTextureTest, LastCopyDeletesTheTexture) {
  const std::vector<std::uint8_t> pixels(4, 255);
  auto made = ImageTexture::upload(device, {1, 1, pixels}, "one");
  ASSERT_TRUE(made);
  // Kept as a plain number, because it is still needed after the last object holding the texture
  // has gone.
  const GLuint name = gl_name(*made);
  std::optional<ImageTexture> copy = *made;
  *made = ImageTexture{};
  EXPECT_TRUE(glIsTexture(name)) << "a copy still holds it";
  EXPECT_EQ(gl_name(*copy), name);
  copy.reset();
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(ImageTexture{}.toolkit_id(), nullptr);
  EXPECT_EQ(ImageTexture{}.width(), 0u);
}

TEST_F(ImageTextureTest, RefusedBitmapsAreErrorsAndReachNoHandler) {
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // One past the limit, with `wide` holding exactly the 4 bytes per pixel that this width needs,
  // so the size of the data can't be the reason for the refusal.
  const auto too_wide = static_cast<std::uint32_t>(max_size) + 1;
  const std::vector<std::uint8_t> wide(std::size_t{too_wide} * 4, 0);
  const std::vector<std::uint8_t> four(16, 0);
  struct Case {
    const char* name;
    RgbaBitmap bitmap;
    std::string message;
  };
  // The byte count must match exactly: 2 * 2 * 4 = 16 refuses 15, and 1 * 2 * 4 = 8 refuses 16.
  const Case cases[] = {
      {"no width", {0, 2, {}}, "Texture \"t\": 0x2 holds no pixels"},
      {"no height", {2, 0, {}}, "Texture \"t\": 2x0 holds no pixels"},
      {"short", {2, 2, std::span(four).first(15)}, "Texture \"t\": 2x2 RGBA needs 16 bytes, 15 given"},
      {"long", {1, 2, four}, "Texture \"t\": 1x2 RGBA needs 8 bytes, 16 given"},
      {"past the limit",
       {too_wide, 1, wide},
       "Texture \"t\": " + std::to_string(too_wide) + "x1 exceeds the device limit of " + std::to_string(max_size)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = ImageTexture::upload(device, c.bitmap, "t");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, ErrorKind::Validation);
    EXPECT_EQ(made.error().message(), c.message);
  }
  // A refusal comes back in the return value alone; the handler that the fixture installed must
  // hear nothing.
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace quarn::gpu

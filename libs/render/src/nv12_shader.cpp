// The NV12 compute shader: each invocation converts one tile of 4 x 2 pixels and
// writes exactly three aligned words (two of luma, one of chroma), so invocations
// never share a word. The arithmetic is `precise` so that the host can reproduce it
// to the bit.
//
// Chroma is taken the way H.264 sites it: on the left column of each pair and
// between the pair of rows. The filter is the inverse of the renderer's bilinear
// chroma up-sampling (a point on the even column; -1/4, 3/4, 3/4, -1/4 over four
// rows), so a 4:2:0 picture drawn 1:1 gets its own chroma samples back instead of
// the blur that a 2 x 2 mean of up-sampled chroma leaves.
#include <quarn/render/nv12_export.hpp>

namespace quarn::render {

const char* const kNv12ShaderSource = R"(
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 0) uniform sampler2D t_rgba;
layout(std430, binding = 1) buffer Nv12Out { uint out_nv12[]; };
layout(std140, binding = 2) uniform Nv12Uniforms {
  uint width;
  uint height;
  float matrix;
  float full_range;
} u;

// The colour of a pixel: byte / 255 from an 8-bit frame, as it is from a float one
// (which may lie outside 0..1 where the picture's chroma put it).
vec3 load_rgb(int x, int y) {
  // Padding columns repeat the last column; they are dropped on read-back.
  x = min(x, int(u.width) - 1);
#ifdef QUARN_FLOAT_INPUT
  return texelFetch(t_rgba, ivec2(x, y), 0).rgb;
#else
  precise vec3 c = round(texelFetch(t_rgba, ivec2(x, y), 0).rgb * 255.0);
  precise vec3 q = c * (1.0 / 255.0);
  return q;
#endif
}

vec3 to_yuv(vec3 c) {
  float r = c.r;
  float g = c.g;
  float b = c.b;
  precise float y;
  precise float cb;
  precise float cr;
  if (u.matrix > 0.5) {
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    cb = -0.114572 * r - 0.385428 * g + 0.5 * b;
    cr = 0.5 * r - 0.454153 * g - 0.045847 * b;
  } else {
    y = 0.299 * r + 0.587 * g + 0.114 * b;
    cb = -0.168736 * r - 0.331264 * g + 0.5 * b;
    cr = 0.5 * r - 0.418688 * g - 0.081312 * b;
  }
  if (u.full_range < 0.5) {
    y = (219.0 * y + 16.0) * (1.0 / 255.0);
    cb = (224.0 * cb + 128.0) * (1.0 / 255.0);
    cr = (224.0 * cr + 128.0) * (1.0 / 255.0);
  } else {
    cb = cb + 0.5;
    cr = cr + 0.5;
  }
  return clamp(vec3(y, cb, cr), 0.0, 1.0);
}

// The colour at a chroma site from its column's two rows and the rows around them.
// It may leave 0..1; the conversion clamps afterwards.
vec3 chroma_rgb(vec3 upper, vec3 lower, vec3 above, vec3 below) {
  precise vec3 inner = (upper + lower) * 0.75;
  precise vec3 outer = (above + below) * 0.25;
  precise vec3 c = inner - outer;
  return c;
}

// Halves round up.
uint to_byte(float v) {
  precise float s = v * 255.0 + 0.5;
  return uint(clamp(s, 0.0, 255.0));
}

void cs() {
  uint stride = (u.width + 3u) & ~3u;
  uint tile_x = gl_GlobalInvocationID.x;
  uint tile_y = gl_GlobalInvocationID.y;
  if (tile_x >= stride / 4u || tile_y >= u.height / 2u) {
    return;
  }
  int x0 = int(tile_x * 4u);
  int y0 = int(tile_y * 2u);
  vec3 p[8];
  for (int i = 0; i < 4; ++i) {
    p[i] = load_rgb(x0 + i, y0);
    p[i + 4] = load_rgb(x0 + i, y0 + 1);
  }
  uint row0 = 0u;
  uint row1 = 0u;
  for (int i = 0; i < 4; ++i) {
    row0 |= to_byte(to_yuv(p[i]).x) << (8u * uint(i));
    row1 |= to_byte(to_yuv(p[i + 4]).x) << (8u * uint(i));
  }
  int top = max(y0 - 1, 0);
  int bottom = min(y0 + 2, int(u.height) - 1);
  vec3 l = to_yuv(chroma_rgb(p[0], p[4], load_rgb(x0, top), load_rgb(x0, bottom)));
  vec3 r = to_yuv(chroma_rgb(p[2], p[6], load_rgb(x0 + 2, top), load_rgb(x0 + 2, bottom)));
  uint chroma = to_byte(l.y) | (to_byte(l.z) << 8u) | (to_byte(r.y) << 16u) | (to_byte(r.z) << 24u);
  uint base = uint(y0) * stride + uint(x0);
  out_nv12[base / 4u] = row0;
  out_nv12[(base + stride) / 4u] = row1;
  out_nv12[(stride * u.height + tile_y * stride + uint(x0)) / 4u] = chroma;
}
)";

}  // namespace quarn::render

// The GPU layer on Mesa's software driver: passes, orientation, blending, instancing,
// compute, copies, texture writes, read mapping, error routing and context switching.
#include "gpu_test_device.hpp"

#define EGL_EGLEXT_PROTOTYPES
#include <array>
#include <cstdint>
#include <thread>

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace quarn::gpu {
namespace {

using testing::GpuTest;

// Rectangles from an instance buffer (origin, size in target space, y down) in a
// colour from a uniform block, drawn as two triangles from the vertex index.
constexpr const char* kRectShader = R"(
layout(std140, binding = 0) uniform Params { vec4 color; } u;
#ifdef QUARN_VERTEX
layout(location = 0) in vec2 inst_origin;
layout(location = 1) in vec2 inst_size;
const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));
void vs() {
  vec2 p = inst_origin + corners[gl_VertexID] * inst_size;
  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
#endif
#ifdef QUARN_FRAGMENT
layout(location = 0) out vec4 out_color;
void fs() { out_color = u.color; }
#endif
)";

// Keeps the bind group layout next to the pipeline, because the tests need it again to build their
// bind groups.
struct RectPipeline {
  BindGroupLayout bgl;
  PipelineLayout layout;
  RenderPipeline pipeline;
};

// Builds both stages from the one shader source, whose #ifdef blocks separate `vs` from `fs`.
// Passing no blend state makes the drawn colour replace what is there.
RectPipeline make_rect_pipeline(const Device& device, CullMode cull, std::optional<BlendState> blend) {
  RectPipeline r;
  ShaderModule module = device.create_shader_module({"rect_shader", kRectShader});
  // Visible to both stages, because the uniform block is declared outside the #ifdef blocks.
  r.bgl = device.create_bind_group_layout(
      {"rect_bgl", {{0, ShaderStage::Vertex | ShaderStage::Fragment, BufferBindingLayout{}}}});
  r.layout = device.create_pipeline_layout({"rect_layout", {r.bgl}});
  RenderPipelineDescriptor d;
  d.label = "rect_pipeline";
  d.layout = &r.layout;
  // One instance is 16 bytes: the origin at byte 0 goes to location 0 and the size at byte 8 to
  // location 1. Stepping per instance lets all six vertices of a rectangle read the same pair.
  d.vertex = {&module,
              "vs",
              {{16, VertexStepMode::Instance, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x2, 8, 1}}}}};
  d.primitive.cull_mode = cull;
  d.fragment = FragmentState{&module, "fs", {{TextureFormat::Rgba8Unorm, blend, ColorWrites::All}}};
  r.pipeline = device.create_render_pipeline(d);
  return r;
}

TEST_F(GpuTest, RenderPassPutsRowZeroAtTheTopAndBlends) {
  Texture target = device.create_texture(
      {"target", {8, 8, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  // With a source alpha of 51/255 = 0.2 over opaque blue, red becomes 0.2 * 255 = 51 and blue 0.8
  // * 255 = 204. Alpha has its own factors, 0.2 + 1 * 0.8 = 1, so the target stays opaque.
  const BlendState straight{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
                            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  RectPipeline rect = make_rect_pipeline(device, CullMode::None, straight);

  Buffer uniforms = device.create_buffer({"params", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
  const std::vector<float> color{1.0f, 0.0f, 0.0f, 51.0f / 255.0f};
  queue.write_buffer(uniforms, 0, bytes(color));
  // Instance 0 is off target; instance 1 covers the top half, instance 2 the bottom-right quarter.
  Buffer instances = device.create_buffer({"instances", 48, BufferUsage::Vertex | BufferUsage::CopyDst});
  // Four floats per instance, origin then size, so 12 floats fill the 48 bytes. The second
  // rectangle is (0, 0) with size (1, 0.5), the third (0.5, 0.5) with size (0.5, 0.5).
  const std::vector<float> rects{5, 5, 1, 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  queue.write_buffer(instances, 0, bytes(rects));
  BindGroup group = device.create_bind_group({"rect_bg", &rect.bgl, {{0, BufferBinding{&uniforms, 0, std::nullopt}}}});

  TextureView view = target.create_view();
  CommandEncoder encoder = device.create_command_encoder();
  RenderPassEncoder pass = encoder.begin_render_pass({"pass", {{&view, LoadOp::clear({0, 0, 1, 1}), StoreOp::Store}}});
  pass.set_pipeline(rect.pipeline);
  pass.set_bind_group(0, group);
  pass.set_vertex_buffer(0, instances);
  // The last argument is the first instance. Were it ignored, instances 0 and 1 would be drawn and
  // the bottom-right quarter would stay blue.
  pass.draw(6, 2, 0, 1);  // instances 1 and 2
  pass.end();
  queue.submit(encoder.finish());

  EXPECT_NE(view.native_handle(), 0u);
  const auto px = read_texture(target);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t* p = &px[(y * 8 + x) * 4];
      // Blue under one layer of 20% red.
      const bool top = y < 4;
      const bool quarter = y >= 4 && x >= 4;
      // The two visible rectangles don't overlap, so a pixel gets at most one blended layer; the
      // bottom-left quarter keeps the clear colour.
      const std::array<int, 4> want =
          (top || quarter) ? std::array<int, 4>{51, 0, 204, 255} : std::array<int, 4>{0, 0, 255, 255};
      EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), want) << x << "," << y;
    }
  }
}

TEST_F(GpuTest, FaceCullingFollowsTargetSpaceWinding) {
  // The six corners wind clockwise on screen with y down, so they are back faces
  // for a counter-clockwise front, as a WebGPU program expects.
  for (const auto& [cull, drawn] :
       {std::pair{CullMode::None, true}, {CullMode::Back, false}, {CullMode::Front, true}}) {
    // Names the cull mode by its numeric value in a failure, since the three modes share the
    // checks below.
    SCOPED_TRACE(static_cast<int>(cull));
    Texture target = device.create_texture(
        {"target", {4, 4, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    RectPipeline rect = make_rect_pipeline(device, cull, std::nullopt);
    Buffer uniforms = device.create_buffer({"params", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
    queue.write_buffer(uniforms, 0, bytes(std::vector<float>{0, 1, 0, 1}));
    Buffer instances = device.create_buffer({"instances", 16, BufferUsage::Vertex | BufferUsage::CopyDst});
    // A single rectangle from (0, 0) with size (1, 1) covers the whole target, so one pixel is
    // enough to tell whether it was drawn.
    queue.write_buffer(instances, 0, bytes(std::vector<float>{0, 0, 1, 1}));
    BindGroup group =
        device.create_bind_group({"rect_bg", &rect.bgl, {{0, BufferBinding{&uniforms, 0, std::nullopt}}}});
    TextureView view = target.create_view();
    CommandEncoder encoder = device.create_command_encoder();
    RenderPassEncoder pass = encoder.begin_render_pass({"pass", {{&view, LoadOp::clear({0, 0, 0, 1})}}});
    pass.set_pipeline(rect.pipeline);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, instances);
    pass.draw(6);
    pass.end();
    queue.submit(encoder.finish());
    const auto px = read_texture(target);
    // Byte 1 is the green of the top-left pixel: 255 from the rectangle, 0 from the black clear
    // when both triangles were culled.
    EXPECT_EQ(px[1], drawn ? 255 : 0);
  }
}

// Element i receives 3 * i + add, so with add = 5 element 10 holds 35. A changed local size needs
// a new group count in the tests that dispatch it.
constexpr const char* kComputeShader = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Out { uint values[]; };
layout(std140, binding = 1) uniform Params { uint add; } u;
void cs() {
  uint i = gl_GlobalInvocationID.x;
  values[i] = i * 3u + u.add;
}
)";

// Runs twice through the same buffers with a different `add`, so results left over from the first
// round fail the second.
TEST_F(GpuTest, ComputeWritesStorageThatCopiesAndMapsBack) {
  ShaderModule module = device.create_shader_module({"compute", kComputeShader});
  BindGroupLayout bgl =
      device.create_bind_group_layout({"bgl",
                                       {{0, ShaderStage::Compute, BufferBindingLayout{BufferBindingType::Storage}},
                                        {1, ShaderStage::Compute, BufferBindingLayout{BufferBindingType::Uniform}}}});
  PipelineLayout layout = device.create_pipeline_layout({"layout", {bgl}});
  ComputePipeline pipeline = device.create_compute_pipeline({"pipeline", &layout, &module, "cs"});
  // 1024 bytes hold the 256 values that 4 groups of 64 invocations write.
  Buffer storage = device.create_buffer({"storage", 1024, BufferUsage::Storage | BufferUsage::CopySrc});
  Buffer params = device.create_buffer({"params", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
  // 256 bytes longer than the data, so that the copy and the mapping can both start at offset 256
  // and a dropped offset shows: 256 + 1024 = 1280.
  Buffer readback = device.create_buffer({"readback", 1280, BufferUsage::MapRead | BufferUsage::CopyDst});
  BindGroup group = device.create_bind_group(
      {"bg", &bgl, {{0, BufferBinding{&storage, 0, std::nullopt}}, {1, BufferBinding{&params, 0, std::nullopt}}}});

  SubmissionIndex last = 0;
  for (std::uint32_t add : {5u, 11u}) {
    // The shader reads just the first of the four words; the zeros fill up the 16-byte uniform
    // buffer.
    queue.write_buffer(params, 0, bytes(std::vector<std::uint32_t>{add, 0, 0, 0}));
    CommandEncoder encoder = device.create_command_encoder();
    ComputePassEncoder pass = encoder.begin_compute_pass("cpass");
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.dispatch_workgroups(4);
    pass.end();
    encoder.copy_buffer_to_buffer(storage, 0, readback, 256, 1024);
    const SubmissionIndex index = queue.submit(encoder.finish());
    // Indices must grow strictly from one submission to the next.
    EXPECT_GT(index, last);
    last = index;

    bool called = false;
    // The callback writes to a local of this round, so it has to have run before the round ends;
    // the wait below sees to that.
    readback.map_async(MapMode::Read, 256, 1024, [&](std::expected<void, Error> r) {
      EXPECT_TRUE(r.has_value());
      called = true;
    });
    ASSERT_TRUE(device.wait(index, std::chrono::seconds(10)).has_value());
    ASSERT_TRUE(called);
    EXPECT_TRUE(readback.get_mapped_range(0, 16).empty()) << "outside the mapped range";
    // Offsets count from the start of the buffer, not of the mapping, yet byte 0 of the view is
    // the first copied value.
    const auto view = readback.get_mapped_range(256, 1024);
    ASSERT_EQ(view.size(), 1024u);
    std::vector<std::uint32_t> values(256);
    std::memcpy(values.data(), view.data(), 1024);
    for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(values[i], i * 3u + add) << i;
    // Unmapped before the next round, which copies into this buffer and maps it again.
    readback.unmap();
    EXPECT_FALSE(readback.is_mapped());
  }
  // A finished submission waits no more, even with no time left.
  EXPECT_TRUE(device.wait(last, std::chrono::nanoseconds(0)).has_value());
  // No submission has the index last + 1, so waiting for it must give an error and not pass for
  // finished work.
  EXPECT_FALSE(device.wait(last + 1, std::chrono::seconds(1)).has_value());
}

// Takes the path without a blocking wait: the callback has to arrive through poll alone, once the
// copy is done.
TEST_F(GpuTest, MappingCompletesOnPollAfterTheWorkFinished) {
  Buffer source = device.create_buffer({"source", 64, BufferUsage::CopySrc | BufferUsage::CopyDst});
  Buffer readback = device.create_buffer({"readback", 64, BufferUsage::MapRead | BufferUsage::CopyDst});
  std::vector<std::uint32_t> data(16);
  // The words are non-zero and all different, so an unfilled or shifted buffer can't match.
  for (std::uint32_t i = 0; i < 16; ++i) data[i] = 0xA0000000u + i;
  queue.write_buffer(source, 0, bytes(data));
  CommandEncoder encoder = device.create_command_encoder();
  encoder.copy_buffer_to_buffer(source, 0, readback, 0, 64);
  const SubmissionIndex index = queue.submit(encoder.finish());
  int calls = 0;
  readback.map_async(MapMode::Read, 0, 64, [&](std::expected<void, Error> r) {
    EXPECT_TRUE(r.has_value());
    ++calls;
  });
  // The callback must not run inside map_async, even if the copy has already finished.
  EXPECT_EQ(calls, 0) << "the mapping waits for the device";
  // A second request while one is pending fails at once.
  std::optional<Error> second;
  // The refusal has to reach this callback before map_async returns, since `second` is checked on
  // the next line. The pending request must survive it: the first callback is still expected to
  // succeed, and exactly once.
  readback.map_async(MapMode::Read, 0, 64, [&](std::expected<void, Error> r) {
    if (!r) second = r.error();
  });
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->kind, ErrorKind::BufferMap);
  // The loop is bounded at 10000 sleeps of a millisecond, about ten seconds, so a lost completion
  // fails the test and doesn't hang it.
  for (int i = 0; i < 10000 && calls == 0; ++i) {
    device.poll();
    if (calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The callback has run, so the submission it depended on must count as finished and a wait of
  // zero succeeds.
  EXPECT_TRUE(device.wait(index, std::chrono::nanoseconds(0)).has_value());
  ASSERT_EQ(calls, 1);
  const auto view = readback.get_mapped_range(0, 64);
  ASSERT_EQ(view.size(), 64u);
  EXPECT_EQ(std::memcmp(view.data(), data.data(), 64), 0);
  readback.unmap();
}

TEST_F(GpuTest, WriteTextureHonoursRowPitchAndRegion) {
  Texture tex = device.create_texture({"r8",
                                       {5, 3, 1},
                                       1,
                                       1,
                                       TextureFormat::R8Unorm,
                                       TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding});
  // Rows of 5 bytes in 8-byte rows; the padding must not reach the texture.
  std::vector<std::uint8_t> rows(24, 0xEE);
  // A texel holds 10 * y + x, so the value names its place: row 2, column 3 is 23. Bytes 5 to 7 of
  // a row keep the 0xEE filler.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) rows[y * 8 + x] = static_cast<std::uint8_t>(10 * y + x);
  // The third argument gives the offset, bytes per row and rows of the source data; the fourth is
  // the size of the region in texels.
  queue.write_texture({&tex, 0, {}}, bytes(rows), {0, 8, 3}, {5, 3, 1});
  // A 2x2 region at (1, 1) from data starting at offset 2.
  const std::vector<std::uint8_t> patch{0, 0, 200, 201, 202, 203};
  // Offset 2 skips the two leading zeros. 200 and 201 then replace 11 and 12 in row 1, and 202 and
  // 203 replace 21 and 22 in row 2.
  queue.write_texture({&tex, 0, {1, 1, 0}}, bytes(patch), {2, 2, 2}, {2, 2, 1});
  // The copy pads rows to 256 bytes and read_texture strips them again, leaving 3 * 5 = 15 bytes.
  const auto px = read_texture(tex);
  const std::vector<std::uint8_t> want{0, 1, 2, 3, 4, 10, 200, 201, 13, 14, 20, 202, 203, 23, 24};
  EXPECT_EQ(px, want);

  Texture rgba = device.create_texture(
      {"rgba", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopyDst | TextureUsage::CopySrc});
  std::vector<std::uint8_t> pixels(16);
  // Sixteen different bytes, from 1 up to 15 * 16 + 1 = 241, show swapped channels as well as
  // swapped texels.
  for (int i = 0; i < 16; ++i) pixels[i] = static_cast<std::uint8_t>(i * 16 + 1);
  queue.write_texture({&rgba, 0, {}}, bytes(pixels), {0, 8, 2}, {2, 2, 1});
  EXPECT_EQ(read_texture(rgba), pixels);
}

TEST_F(GpuTest, HalfFloatTexturesKeepValuesOutsideTheUnitRange) {
  // Half floats in, half floats out: -0.25, 1.5 and a value between two bytes survive.
  const std::vector<std::uint16_t> texels{0xB400, 0x3E00, 0x3C00, 0x3A00, 0x0000, 0x1C00, 0x3800, 0x4000};
  Texture tex = device.create_texture(
      {"half", {2, 1, 1}, 1, 1, TextureFormat::Rgba16Float, TextureUsage::CopyDst | TextureUsage::CopySrc});
  EXPECT_EQ(bytes_per_texel(TextureFormat::Rgba16Float), 8u);
  // Two texels of 8 bytes make a row of 16 bytes, which is the row pitch given here.
  queue.write_texture({&tex, 0, {}}, bytes(texels), {0, 16, 1}, {2, 1, 1});
  const auto px = read_texture(tex);
  ASSERT_EQ(px.size(), 16u);
  // Compares the raw bits: a detour through 8-bit channels would clamp -0.25 and 1.5.
  EXPECT_EQ(std::memcmp(px.data(), texels.data(), 16), 0);
}

TEST_F(GpuTest, MisuseIsReportedAndNeverReachesTheDriver) {
  // Set before the first misuse, because TearDown would otherwise turn the collected messages into
  // failures.
  expect_errors = true;
  Buffer uniform_only = device.create_buffer({"uniform_only", 16, BufferUsage::Uniform});
  Buffer small = device.create_buffer({"small", 16, BufferUsage::CopyDst | BufferUsage::CopySrc});
  Texture tex = device.create_texture({"tex", {4, 4, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopyDst});
  // Exactly the 4 * 4 * 4 = 64 bytes that the texture needs, so a case below goes wrong through
  // the one argument it changes.
  const std::vector<std::uint8_t> data(64, 1);
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Case> cases{
      {"write without CopyDst", [&] { queue.write_buffer(uniform_only, 0, bytes(std::vector<std::uint32_t>{1})); }},
      {"write past the end",
       [&] {
         // Three words from offset 8 end at byte 20 of a 16-byte buffer.
         queue.write_buffer(small, 8, bytes(std::vector<std::uint32_t>{1, 2, 3}));
       }},
      {"texture data too short",
       [&] {
         // Four rows of 16 bytes need 64 bytes, and the span is cut to 60.
         queue.write_texture({&tex, 0, {}}, std::span(bytes(data)).first(60), {0, 16, 4}, {4, 4, 1});
       }},
      {"texture region outside",
       [&] {
         // From (2, 2), a 4 x 4 region reaches 6 in a texture that is 4 wide and 4 high.
         queue.write_texture({&tex, 0, {2, 2, 0}}, bytes(data), {0, 16, 4}, {4, 4, 1});
       }},
      {"row pitch too small",
       [&] {
         // A row of four RGBA8 texels takes 16 bytes, so a pitch of 8 would make rows overlap in
         // the source.
         queue.write_texture({&tex, 0, {}}, bytes(data), {0, 8, 4}, {4, 4, 1});
       }},
      {"copy out of bounds",
       [&] {
         CommandEncoder e = device.create_command_encoder();
         // The source range fits, but 16 bytes written from offset 8 end at 24, past the 16-byte
         // buffer.
         e.copy_buffer_to_buffer(small, 0, small, 8, 16);
         // Finishing and submitting belong to the case, so the report may come while recording or
         // later.
         queue.submit(e.finish());
       }},
      {"shader that does not compile",
       [&] {
         ShaderModule m = device.create_shader_module({"broken", "void cs() { undefined_name = 1; }"});
         // Building the pipeline is part of the case, so the error counts whether it is raised for
         // the module or here.
         device.create_compute_pipeline({"broken", nullptr, &m, "cs"});
       }},
      {"driver error from an unaligned uniform range",
       [&] {
         // The layer leaves this rule to OpenGL, so the report comes from its debug output.
         ShaderModule m = device.create_shader_module({"c", kComputeShader});
         BindGroupLayout l = device.create_bind_group_layout(
             {"l",
              {{0, ShaderStage::Compute, BufferBindingLayout{BufferBindingType::Storage}},
               {1, ShaderStage::Compute, BufferBindingLayout{BufferBindingType::Uniform}}}});
         PipelineLayout pl = device.create_pipeline_layout({"pl", {l}});
         ComputePipeline p = device.create_compute_pipeline({"p", &pl, &m, "cs"});
         // 256 bytes match one group of 64 invocations writing 4 bytes each, so the storage side
         // is in order.
         Buffer storage = device.create_buffer({"s", 256, BufferUsage::Storage});
         Buffer params = device.create_buffer({"u", 512, BufferUsage::Uniform});
         // The range of 16 bytes from offset 4 lies well inside the 512-byte buffer; just its
         // alignment is wrong.
         BindGroup g = device.create_bind_group(
             {"g", &l, {{0, BufferBinding{&storage, 0, std::nullopt}}, {1, BufferBinding{&params, 4, 16}}}});
         CommandEncoder e = device.create_command_encoder();
         ComputePassEncoder pass = e.begin_compute_pass();
         pass.set_pipeline(p);
         pass.set_bind_group(0, g);
         pass.dispatch_workgroups(1);
         pass.end();
         queue.submit(e.finish());
       }},
      {"bind group missing a resource",
       [&] {
         BindGroupLayout l = device.create_bind_group_layout({"l", {{0, ShaderStage::Compute, BufferBindingLayout{}}}});
         // The layout asks for binding 0 and the group gives no entries at all.
         device.create_bind_group({"g", &l, {}});
       }},
  };
  for (const auto& c : cases) {
    const auto before = errors.size();
    c.act();
    // Asks for more messages than before, not for exactly one more, because a single misuse may be
    // reported several times.
    EXPECT_GT(errors.size(), before) << c.name;
  }
  // The device's own count must agree with what the handler received, so no report was counted
  // without being delivered.
  EXPECT_EQ(device.error_count(), errors.size());

  std::optional<Error> map_error;
  // The callback has to run inside map_async here, since the result is checked right after the
  // call with no wait or poll between.
  small.map_async(MapMode::Read, 0, 16, [&](std::expected<void, Error> r) {
    if (!r) map_error = r.error();
  });
  ASSERT_TRUE(map_error.has_value()) << "a buffer without MapRead cannot be mapped";
  EXPECT_EQ(map_error->kind, ErrorKind::BufferMap);
}

// The block is looked up by its block name "Params", not by the instance name `u`, and the member
// is listed as "color" without a prefix. A single vec4 gives 16 bytes at offset 0, and an unknown
// name gives an empty result.
TEST_F(GpuTest, UniformBlockReflectionGivesStd140Offsets) {
  RectPipeline rect = make_rect_pipeline(device, CullMode::None, std::nullopt);
  const auto block = rect.pipeline.uniform_block("Params");
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->data_size, 16u);
  ASSERT_EQ(block->members.size(), 1u);
  EXPECT_EQ(block->members[0].name, "color");
  EXPECT_EQ(block->members[0].offset, 0u);
  EXPECT_FALSE(rect.pipeline.uniform_block("Missing").has_value());
}

// A 2 x 2 target cleared to `colour`, the clear submitted.
Texture cleared_texture(const Device& d, Color colour) {
  Texture t = d.create_texture(
      {"t", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  TextureView v = t.create_view();
  CommandEncoder e = d.create_command_encoder();
  // The pass draws nothing: beginning it with a clear load and ending it is enough to fill the
  // target.
  e.begin_render_pass({"clear", {{&v, LoadOp::clear(colour)}}}).end();
  // Returns without waiting. A read-back submitted later to the same queue comes after the clear.
  d.queue().submit(e.finish());
  return t;
}

// The top-left pixel of such a target, read back.
std::array<std::uint8_t, 4> first_pixel(const Device& d, const Texture& t) {
  // A row is just 2 * 4 = 8 bytes, but it is given a pitch of 256, hence 512 bytes for two rows.
  Buffer b = d.create_buffer({"b", 256 * 2, BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder e = d.create_command_encoder();
  e.copy_texture_to_buffer({&t, 0, {}}, {&b, {0, 256, 2}}, {2, 2, 1});
  const auto index = d.queue().submit(e.finish());
  // No callback is passed; whether the mapping worked shows in the size of the view below.
  b.map_async(MapMode::Read, 0, 512, nullptr);
  EXPECT_TRUE(d.wait(index, std::chrono::seconds(10)).has_value());
  const auto view = b.get_mapped_range(0, 512);
  std::array<std::uint8_t, 4> p{};
  // After a failed mapping the pixel stays (0, 0, 0, 0), which no caller expects, because their
  // colours are all opaque.
  if (view.size() == 512) std::memcpy(p.data(), view.data(), 4);
  b.unmap();
  return p;
}

// A context made by the caller, as the window's is, next to a headless device on the
// same thread: each device's calls land on its own context.
TEST_F(GpuTest, CallerContextAndHeadlessDeviceShareAThread) {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
  ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
  const EGLint attribs[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  ASSERT_NE(context, EGL_NO_CONTEXT);
  {
    // Captures the EGL handles by value and reports whether the switch succeeded, so the device
    // can call it whenever it needs this context back.
    auto make_current = [=] { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE; };
    // The context has to be current before from_current_context, which takes the one it finds on
    // the thread.
    ASSERT_TRUE(make_current());
    auto other = Device::from_current_context(make_current);
    ASSERT_TRUE(other.has_value()) << other.error().message();
    std::vector<std::string> other_errors;
    other->set_error_handler([&](const Error& e) { other_errors.push_back(e.message()); });

    // Red on the caller's device, green on the headless one, then blue on the first again. Texture
    // and buffer names belong to a context, so a call that landed on the wrong one would miss its
    // object or touch another's.
    EXPECT_EQ(first_pixel(*other, cleared_texture(*other, {1, 0, 0, 1})),
              (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(first_pixel(device, cleared_texture(device, {0, 1, 0, 1})),
              (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    // Going back after the headless device has worked in between shows that the switch happens in
    // both directions.
    EXPECT_EQ(first_pixel(*other, cleared_texture(*other, {0, 0, 1, 1})),
              (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    // Checked here because TearDown looks just at the messages of the fixture's own device.
    EXPECT_TRUE(other_errors.empty());
  }
  // The inner scope has ended, and `other` with it, before its context goes away. The display
  // stays initialised, because EGL returns the same display for the same platform and terminating
  // it would end it for other users in the process.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
}

// A device started on one thread and let go of there goes on working on another, with
// the objects the first made: the export starts its device on a worker.
TEST(GpuDevice, HeadlessDeviceMovesToAnotherThreadOnceReleased) {
  // Declared before the device, so it is destroyed after it: the handler holds a reference to this
  // vector. Both threads use it without a lock, which works because the starter has been joined
  // before this thread reads it.
  std::vector<std::string> errors;
  Device device;
  Texture texture;
  std::thread starter([&] {
    auto made = Device::create_headless();
    // A failed ASSERT_ here leaves just the lambda; `device` then stays empty and the check after
    // the join stops the test.
    ASSERT_TRUE(made.has_value()) << made.error().message();
    device = *made;
    device.set_error_handler([&](const Error& e) { errors.push_back(e.message()); });
    texture = cleared_texture(device, {1, 0, 1, 1});
    // A context can be current on one thread at a time, so it must be let go here, after the last
    // GPU call on this thread, before another can take it up.
    device.release_thread();
  });
  starter.join();
  ASSERT_TRUE(device);
  // The texture was made and cleared on the other thread; the copy, the wait and the mapping all
  // happen on this one.
  EXPECT_EQ(first_pixel(device, texture), (std::array<std::uint8_t, 4>{255, 0, 255, 255}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace quarn::gpu

// Composing 1080p frames of 1, 3 and 6 video layers on the software GPU device,
// each layer a new picture (so its planes are uploaded), finished by a read of one
// pixel. The reference in the same run converts the same pictures from yuv420p to
// RGBA with libswscale and uploads one RGBA texture per frame, finished the same way.
// Text: one video layer with a title and a caption page over it, against the same
// video layer alone, in the same run.
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <quarn/render/captions/caption_layer.hpp>
#include <quarn/render/compose/compose.hpp>

namespace {

using namespace quarn;

// Both sizes are even, so halving them gives exact 960x540 chroma planes for 4:2:0 pictures.
constexpr std::uint32_t kW = 1920, kH = 1080;

// Fills the three planes with no row padding: each stride equals its plane's width, and the buffer
// sizes and index sums below rely on that. The picture depends on `n` alone, so every run composes
// the same pixels.
video::DecodedFrame make_frame(int n) {
  video::DecodedFrame f;
  f.width = kW;
  f.height = kH;
  f.y_stride = kW;
  f.chroma_width = kW / 2;
  f.chroma_stride = kW / 2;
  f.chroma_height = kH / 2;
  f.matrix = video::matrix_bt709;
  f.y.resize(std::size_t{kW} * kH);
  f.u.resize(std::size_t{kW / 2} * (kH / 2));
  f.v.resize(f.u.size());
  // A diagonal ramp that wraps at 256 and is shifted by 7 per picture: x = 250, y = 10, n = 1
  // gives 267, stored as 11.
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) f.y[y * kW + x] = static_cast<std::uint8_t>((x + y + 7 * n) & 0xff);
  for (std::size_t i = 0; i < f.u.size(); ++i) {
    f.u[i] = static_cast<std::uint8_t>((i * 3 + n) & 0xff);
    f.v[i] = static_cast<std::uint8_t>((i * 5 + n) & 0xff);
  }
  return f;
}

// The GPU context of one benchmark run, with a 256-byte buffer that `finish` reuses for each
// readback. It aborts when no headless device can be made.
struct Device {
  render::GpuContext gpu;
  gpu::Buffer staging;
  Device() {
    auto d = gpu::Device::create_headless();
    if (!d) std::abort();
    gpu = render::GpuContext::from_device(*d);
    staging = gpu.device.create_buffer({"bench_pixel", 256, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  }
  // Waits for everything submitted by reading one pixel of `texture` back.
  void finish(const gpu::Texture& texture) {
    // The order matters: the copy is submitted after the drawing or upload it must wait for, the
    // map is requested after that submit, and the wait is on the copy's own index. The final unmap
    // frees the buffer to be the copy target of the next call. A wait that fails or exceeds 30 s
    // aborts.
    gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
    encoder.copy_texture_to_buffer({&texture, 0, {}}, {&staging, {0, 256, 1}}, {1, 1, 1});
    const auto index = gpu.queue.submit(encoder.finish());
    staging.map_async(gpu::MapMode::Read, 0, 256, nullptr);
    if (!gpu.device.wait(index, std::chrono::seconds(30))) std::abort();
    staging.unmap();
  }
};

// Built on the first call and then shared by the benchmarks. Six pictures cover the largest layer
// count registered below, and callers index without a bounds check, so a larger Arg needs more
// pictures here. The reference is mutable because the composing benchmarks give a picture a new id
// before each draw.
std::vector<video::DecodedFrame>& pictures() {
  static std::vector<video::DecodedFrame> p = [] {
    std::vector<video::DecodedFrame> v;
    for (int i = 0; i < 6; ++i) v.push_back(make_frame(i));
    return v;
  }();
  return p;
}

void BM_ComposeLayers(benchmark::State& state) {
  Device dev;
  auto renderer = render::FrameRenderer::create(dev.gpu, kW, kH);
  const int layers = static_cast<int>(state.range(0));
  std::vector<core::Clip> clips;
  for (int i = 0; i < layers; ++i) {
    core::Clip c =
        core::Clip::create("c" + std::to_string(i), "m", core::Time::ZERO, core::Time::create(10, 1), core::Time::ZERO);
    core::Transform tr;
    // The bottom layer is opaque and those above are at 0.7, so each upper layer has to be blended
    // with what lies beneath it.
    tr.opacity = i == 0 ? 1.0f : 0.7f;
    c.transform = core::Animatable<core::Transform>::constant(tr);
    clips.push_back(std::move(c));
  }
  for (auto _ : state) {
    for (int i = 0; i < layers; ++i) {
      video::DecodedFrame& f = pictures()[i];
      f.id = video::next_frame_id();  // a new picture each frame, as in playback
      render::draw_video_layer(*renderer, dev.gpu, f, clips[i], kW, kH, core::Time::ZERO, i == 0);
    }
    // One wait per frame, after all its layers, keeps the GPU's work inside the timed loop;
    // without it mostly the recording and submitting would be timed.
    dev.finish(renderer->target);
  }
  // An item is a whole frame, not a layer, so the rates for 1, 3 and 6 layers are all frames per
  // second.
  state.SetItemsProcessed(state.iterations());
}
// Wall time, since CPU time of the calling thread would miss work done while it waits for the
// device.
BENCHMARK(BM_ComposeLayers)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: the video layer alone (the reference); arg 1: with a title and a caption page.
void BM_ComposeTextOverVideo(benchmark::State& state) {
  // The text is prepared for both arguments, outside the loop, so the two runs differ only in the
  // draw calls made under `with_text`.
  Device dev;
  auto renderer = render::FrameRenderer::create(dev.gpu, kW, kH);
  auto overlays = render::OverlayPipeline::create(dev.gpu);
  render::TextRenderer text;
  const bool with_text = state.range(0) != 0;
  const core::Clip clip = core::Clip::create("c", "m", core::Time::ZERO, core::Time::create(10, 1), core::Time::ZERO);
  core::Title title{"Quarn, composed"};
  title.font_size = 96;
  title.color = {255, 255, 255, 255};
  title.outline_px = 4;
  title.outline_color = {0, 0, 0, 255};
  auto run = render::prepare_title_run(text, title);
  if (!run) std::abort();
  // The captions are drawn at 1 s, which falls within this first word's time, starting at 0 with 5
  // s given.
  core::CaptionWord a{"captions", "m", {core::Time::ZERO, core::Time::create(5, 1)}, core::Time::ZERO, 1};
  core::CaptionWord b{"drawn", "m", {core::Time::create(5, 1), core::Time::create(10, 1)}, core::Time::ZERO, 1};
  const core::CaptionPageSet pages = core::CaptionPageSet::from_pages(
      {core::CaptionPage::from_words({a, b})}, {}, core::CaptionSettings::default_enabled().style, true);
  const render::CaptionLayer captions(pages);
  for (auto _ : state) {
    video::DecodedFrame& f = pictures()[0];
    f.id = video::next_frame_id();
    render::draw_video_layer(*renderer, dev.gpu, f, clip, kW, kH, core::Time::ZERO, true);
    if (with_text) {
      render::draw_title_layer(*renderer, dev.gpu, overlays->text, text, *run, title, {}, {}, core::Time::ZERO,
                               core::Time::create(10, 1), kW, kH, false, core::Rect{});
      (void)captions.draw(*renderer, dev.gpu, *overlays, text, core::Time::create(1, 1), kW, kH, false);
    }
    dev.finish(renderer->target);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeTextOverVideo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwscaleRgbaUpload(benchmark::State& state) {
  Device dev;
  const int layers = static_cast<int>(state.range(0));
  // Source and destination have the same size, so this converts the pixel format without resizing.
  SwsContext* sws =
      sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> rgba(std::size_t{kW} * kH * 4);
  // CopySrc is needed because `finish` copies a pixel out of this texture.
  gpu::Texture texture = dev.gpu.device.create_texture(
      {"bench_rgba",
       {kW, kH, 1},
       1,
       1,
       gpu::TextureFormat::Rgba8Unorm,
       gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc});
  for (auto _ : state) {
    // Every picture goes through the same buffer and texture, each overwriting the last: with 3
    // layers a frame costs three conversions, three uploads and one wait, with no blending.
    for (int i = 0; i < layers; ++i) {
      const video::DecodedFrame& f = pictures()[i];
      const std::uint8_t* src[3] = {f.y.data(), f.u.data(), f.v.data()};
      const int src_stride[3] = {int(f.y_stride), int(f.chroma_stride), int(f.chroma_stride)};
      std::uint8_t* dst[1] = {rgba.data()};
      const int dst_stride[1] = {int(kW * 4)};
      sws_scale(sws, src, src_stride, 0, kH, dst, dst_stride);
      dev.gpu.queue.write_texture({&texture, 0, {}}, std::as_bytes(std::span(rgba)), {0, kW * 4, kH}, {kW, kH, 1});
    }
    dev.finish(texture);
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}
// The same layer counts as BM_ComposeLayers, so the results pair up row by row.
BENCHMARK(BM_SwscaleRgbaUpload)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

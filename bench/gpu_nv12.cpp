// Export's GPU frame path on the software device: YUV draw of a 1080p picture, NV12
// conversion and read-back, pipelined over two slots as the export runs it. The
// reference in the same run is ffmpeg's swscale converting the same frames to NV12
// (from the composed RGBA frames, and from the source 4:2:0 frames through RGBA).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <quarn/platform/process.hpp>
#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/nv12_export.hpp>

namespace {

namespace fs = std::filesystem;
using namespace quarn;

// Both must stay even, as the chroma planes are half as wide and high, and the "1920x1080" in
// run_ffmpeg has to match them.
constexpr std::uint32_t kW = 1920, kH = 1080;
constexpr int kFrames = 16;

// Builds a moving test picture. Strides equal the plane widths, so setup can write the planes to
// the raw file without removing padding. Luma stays in 16 to 235 and chroma in 16 to 239; with n =
// 1, x = 200, y = 50 the luma is 16 + 257 % 220 = 53.
video::DecodedFrame make_frame(int n) {
  video::DecodedFrame f;
  f.width = kW;
  f.height = kH;
  f.y_stride = kW;
  f.chroma_width = kW / 2;
  f.chroma_stride = kW / 2;
  f.chroma_height = kH / 2;
  f.matrix = video::matrix_bt709;
  f.id = video::next_frame_id();
  f.y.resize(std::size_t{kW} * kH);
  f.u.resize(std::size_t{kW / 2} * (kH / 2));
  f.v.resize(f.u.size());
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) f.y[y * kW + x] = static_cast<std::uint8_t>(16 + (x + y + n * 7) % 220);
  for (std::uint32_t y = 0; y < kH / 2; ++y) {
    for (std::uint32_t x = 0; x < kW / 2; ++x) {
      f.u[y * (kW / 2) + x] = static_cast<std::uint8_t>(16 + (x * 3 + n) % 224);
      f.v[y * (kW / 2) + x] = static_cast<std::uint8_t>(16 + (y * 5 + n) % 224);
    }
  }
  return f;
}

// Shared by the benchmarks. Members are destroyed in reverse order, so the converter and renderer
// go before the GPU context they were made from.
struct Setup {
  render::GpuContext gpu;
  std::unique_ptr<render::FrameRenderer> renderer;
  std::unique_ptr<render::Nv12Converter> converter;
  std::vector<video::DecodedFrame> frames;
  fs::path dir;
  fs::path yuv_file;
  fs::path rgba_file;
  bool ok = false;
};

// Built once, on the first call, which the benchmarks make before their timed loops. An early
// return leaves ok false, and each benchmark then skips; dir may already be set by then, so main
// cleans up by dir and not by ok.
Setup& setup() {
  static Setup s = [] {
    Setup s;
    auto device = gpu::Device::create_headless();
    if (!device) return s;
    s.gpu = render::GpuContext::from_device(*device);
    auto r = render::FrameRenderer::create(s.gpu, kW, kH);
    auto c = render::Nv12Converter::create(s.gpu, kW, kH);
    if (!r || !c) return s;
    s.renderer = std::make_unique<render::FrameRenderer>(std::move(*r));
    s.converter = std::make_unique<render::Nv12Converter>(std::move(*c));
    for (int i = 0; i < kFrames; ++i) s.frames.push_back(make_frame(i));

    const char* base = std::getenv("QUARN_TEST_TMP");
    s.dir = (base && *base ? fs::path(base) : fs::temp_directory_path()) / fmt::format("quarn-bench-nv12-{}", getpid());
    fs::create_directories(s.dir);
    s.yuv_file = s.dir / "frames.yuv";
    s.rgba_file = s.dir / "frames.rgba";
    std::ofstream yuv(s.yuv_file, std::ios::binary);
    std::ofstream rgba(s.rgba_file, std::ios::binary);
    // The composed RGBA frames, read back once, are what ffmpeg converts.
    const std::uint32_t stride = kW * 4;
    // A row is 7680 bytes, exactly 30 × 256, so it needs no padding to a 256-byte boundary and the
    // mapped bytes can be written out as raw video in one piece.
    gpu::Buffer staging = s.gpu.device.create_buffer(
        {"bench_rgba", std::uint64_t{stride} * kH, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    for (const auto& f : s.frames) {
      yuv.write(reinterpret_cast<const char*>(f.y.data()), std::streamsize(f.y.size()));
      yuv.write(reinterpret_cast<const char*>(f.u.data()), std::streamsize(f.u.size()));
      yuv.write(reinterpret_cast<const char*>(f.v.data()), std::streamsize(f.v.size()));
      // The same uniforms as in the timed GPU loop, so ffmpeg converts the picture that the GPU
      // path composes.
      render::RenderUniforms u;
      u.matrix = 1;
      u.src_dims[0] = kW, u.src_dims[1] = kH;
      u.target_aspect = float(kW) / float(kH);
      s.renderer->draw_frame(s.gpu, f, u, true);
      gpu::CommandEncoder e = s.gpu.device.create_command_encoder();
      e.copy_texture_to_buffer({&s.renderer->target, 0, {}}, {&staging, {0, stride, kH}}, {kW, kH, 1});
      const auto index = s.gpu.queue.submit(e.finish());
      staging.map_async(gpu::MapMode::Read, 0, staging.size(), nullptr);
      // The mapping is requested without a callback, so this wait has to succeed before the range
      // is read.
      if (!s.gpu.device.wait(index, std::chrono::seconds(30))) return s;
      const auto bytes = staging.get_mapped_range(0, staging.size());
      rgba.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      // The next frame copies into the same buffer, which must not be mapped by then.
      staging.unmap();
    }
    s.ok = yuv.good() && rgba.good();
    return s;
  }();
  return s;
}

void BM_GpuYuvDrawNv12ReadBack(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("no headless GPU device");
  render::RenderUniforms u;
  u.matrix = 1;
  u.src_dims[0] = kW, u.src_dims[1] = kH;
  u.target_aspect = float(kW) / float(kH);
  std::uint64_t i = 0;
  gpu::SubmissionIndex previous = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Frame i is drawn and converted while frame i - 1 is read back, as in export.
    s.renderer->draw_frame(s.gpu, s.frames[i % kFrames], u, true);
    const auto submitted = s.converter->convert(s.gpu, s.renderer->target, 1, false, i);
    // The first pass has no earlier frame to collect. From then on each pass reads frame i - 1
    // with the index its own submission returned, which is why previous is updated only after
    // this.
    if (i > 0) {
      auto out = s.converter->read_back(s.gpu, i - 1, previous);
      if (!out) return state.SkipWithError(out.error().message().c_str());
      bytes += out->size();
    }
    previous = submitted;
    ++i;
  }
  // Collects the last frame once the timed loop has ended: 100 iterations time 100 draws and 99
  // read-backs.
  if (i > 0) {
    auto out = s.converter->read_back(s.gpu, i - 1, previous);
    if (out) bytes += out->size();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time, because the library's default is the main thread's CPU time, which misses work done
// on other threads or, in the benchmarks below, in the ffmpeg process.
BENCHMARK(BM_GpuYuvDrawNv12ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// One iteration starts ffmpeg and converts the whole file of 16 frames, against one frame per
// iteration on the GPU path. Compare the fps counters, not the times: 40 ms here is 16 / 0.04 =
// 400 fps.
void run_ffmpeg(benchmark::State& state, const char* pix_fmt, const fs::path& input, const char* filter) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("no headless GPU device");
  for (auto _ : state) {
    platform::Command cmd{"ffmpeg", {}, platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Inherit};
    // Raw video has no header, so ffmpeg cuts the file into frames by this pixel format and size
    // alone.
    cmd.arguments({"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt"})
        .arg(pix_fmt)
        .arguments({"-s", "1920x1080", "-i"})
        .arg(input.string());
    if (filter) cmd.arguments({"-vf", filter});
    cmd.arguments({"-pix_fmt", "nv12", "-f", "rawvideo", "/dev/null"});
    const auto status = platform::run(cmd);
    if (!status || !status->success()) return state.SkipWithError("ffmpeg failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// swscale RGBA -> NV12 on the composed frames.
void BM_FfmpegRgbaToNv12(benchmark::State& state) { run_ffmpeg(state, "rgba", setup().rgba_file, nullptr); }
BENCHMARK(BM_FfmpegRgbaToNv12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// swscale 4:2:0 -> RGBA -> NV12 on the source frames: the same two conversions as the GPU path.
void BM_FfmpegYuvThroughRgbaToNv12(benchmark::State& state) {
  // Raw input carries no colour tag, so the matrix is named to match make_frame's. Without
  // format=rgba, swscale could go from 4:2:0 to NV12 directly and skip the step being compared.
  run_ffmpeg(state, "yuv420p", setup().yuv_file, "scale=in_color_matrix=bt709,format=rgba");
}
BENCHMARK(BM_FfmpegYuvThroughRgbaToNv12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

// Takes the place of BENCHMARK_MAIN so that the scratch folder can be removed after the last
// benchmark.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // An empty dir means setup stopped before making a folder. The error code overload keeps a
  // failed removal from throwing.
  if (!setup().dir.empty()) fs::remove_all(setup().dir, ec);
  return 0;
}

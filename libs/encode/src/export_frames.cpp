#include "export_frames.hpp"

#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "quarn/encode/plane_blend.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/render/compose/compose.hpp"
#include "quarn/render/compose/overlay_patches.hpp"
#include "quarn/render/compose/pass_through.hpp"
#include "quarn/render/compose/placed_picture.hpp"

namespace quarn::encode {
namespace {

using Clock = std::chrono::steady_clock;

// How often a send blocked by a slow ffmpeg looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{5};

// One frame as the decode thread hands it on: NV12 bytes when its picture passes
// through, its placement when it is one picture placed over black (with the layers
// above it when overlays are to be blended in), else the pictures its composition
// draws.
struct DecodedExportFrame {
  core::Time time;
  std::optional<FrameBuffer> bytes;
  std::optional<render::PicturePlacement> placement;
  bool overlaid = false;
  std::vector<render::VisibleLayer> layers;
  std::vector<render::PreparedPicture> pictures;
};

// A frame between the job's thread and the writer: bytes, or a slot still on the GPU.
struct InFlight {
  std::optional<FrameBuffer> bytes;
  std::uint64_t slot_frame = 0;
  gpu::SubmissionIndex submission = 0;
};

void decode_frames(const ExportFrameContext& c, log::Sender<DecodedExportFrame> out) {
  for (std::uint64_t i = 0; i < c.frame_count; ++i) {
    if (c.cancel.load()) return;
    DecodedExportFrame frame;
    frame.time = export_frame_time(i, c.rate.num, c.rate.den);
    std::vector<render::VisibleLayer> layers = render::visible_layers_at(c.sequence, frame.time);
    frame.pictures = render::decode_layer_pictures(layers, c.pool);
    if (const video::DecodedFrame* base = render::pass_through_base(c.sequence, layers, frame.pictures, c.matrix)) {
      frame.bytes = c.buffers.take();
      render::nv12_from_planes(*base, *frame.bytes);
      frame.pictures.clear();
    } else {
      // Resized and blurred on the job's thread, so that this one only decodes.
      frame.placement = render::placed_base(c.sequence, layers, frame.pictures, c.matrix);
    }
    if (frame.bytes || frame.placement) {
      // Titles, art, stills and captions go into the bytes on the job's thread,
      // whose GPU device draws them.
      frame.overlaid = layers.size() > 1 || c.captions.shows_anything_at(frame.time);
      if (frame.overlaid) frame.layers = std::move(layers);
    }
    if (!out.send(std::move(frame))) return;
  }
}

ExportError render_failure(render::RenderError e) {
  return ExportError{.kind = ExportError::Kind::Render, .render = std::move(e)};
}

// The overlays of a frame that passed through, drawn or found again, blended into its bytes.
std::expected<void, ExportError> blend_overlays(const ExportFrameContext& c, DecodedExportFrame& frame,
                                                ExportOutcome& outcome) {
  const auto start = Clock::now();
  const std::uint32_t w = c.sequence.target.resolution.width, h = c.sequence.target.resolution.height;
  auto drawing = c.gpu.drawing();
  if (!drawing) return std::unexpected(render_failure(drawing.error()));
  auto patches = c.gpu.patches();
  if (!patches) return std::unexpected(render_failure(patches.error()));
  auto drawn =
      (*patches)->at(drawing->overlays, drawing->text, drawing->gpu, c.media_bin, frame.time, frame.layers, c.captions);
  if (!drawn) return std::unexpected(render_failure(drawn.error()));
  outcome.layers_skipped += drawn->stats.frames_missing;
  for (const render::SharedOverlayPatch& patch : drawn->patches)
    blend_patch_into_nv12(*frame.bytes, w, h, *patch, c.matrix);
  outcome.compose_seconds += to_seconds(Clock::now() - start);
  return {};
}

}  // namespace

core::Time export_frame_time(std::uint64_t i, std::uint32_t num, std::uint32_t den) {
  if (i == 0) return core::Time::ZERO;
  const unsigned __int128 n = (unsigned __int128)i * den;
  const auto max = std::numeric_limits<std::int64_t>::max();
  return core::Time::create(n > (unsigned __int128)max ? max : std::int64_t(n), num);
}

std::expected<void, ExportError> run_export_frames(const ExportFrameContext& c, log::Sender<FrameBuffer>& sender,
                                                   ExportOutcome& outcome) {
  auto channel = log::make_channel<DecodedExportFrame>(kExportDecodeAhead);
  log::Receiver<DecodedExportFrame> decoded = std::move(channel.receiver);
  auto decoder = log::spawn("export-decode",
                            [&c, out = std::move(channel.sender)]() mutable { decode_frames(c, std::move(out)); });
  if (!decoder) {
    return std::unexpected(
        ExportError{.kind = ExportError::Kind::Io,
                    .io = IoError::from_errno("could not start the export decoder", decoder.error().code)});
  }
  // The decode thread borrows the pool and the sequence: on every way out it is told
  // to stop (its next send fails) and waited for.
  struct DecoderJoin {
    log::Receiver<DecodedExportFrame>& frames;
    log::Thread& thread;
    ~DecoderJoin() {
      frames.close();
      if (thread.joinable()) thread.join();
    }
  } join{decoded, *decoder};

  const std::size_t slots = kExportReadbackSlots;
  std::deque<InFlight> flight;
  std::size_t on_gpu = 0;
  std::uint64_t gpu_frames = 0;
  std::uint64_t received = 0;

  // The oldest frame in flight to the writer. A send still waiting for room when the
  // cancel comes is abandoned, so the count reported is what was queued for ffmpeg
  // when the user cancelled.
  auto send_oldest = [&]() -> std::expected<log::SendOutcome, ExportError> {
    InFlight f = std::move(flight.front());
    flight.pop_front();
    if (!f.bytes) {
      const auto t = Clock::now();
      // Only a composed frame waits on the GPU, and it made the composition.
      auto composition = c.gpu.composition();
      if (!composition) return std::unexpected(render_failure(composition.error()));
      auto bytes = composition->converter.read_back(composition->drawing.gpu, f.slot_frame, f.submission);
      outcome.readback_seconds += to_seconds(Clock::now() - t);
      if (!bytes) return std::unexpected(render_failure(bytes.error()));
      --on_gpu;
      f.bytes = std::move(*bytes);
    }
    const auto t = Clock::now();
    const log::SendOutcome sent = sender.send_unless(
        std::move(*f.bytes), [&] { return c.cancel.load(); }, kCancelPoll);
    outcome.write_seconds += to_seconds(Clock::now() - t);
    if (sent == log::SendOutcome::Sent) ++outcome.frames_written;
    if (sent == log::SendOutcome::GaveUp) outcome.cancelled = true;
    return sent;
  };

  bool stopped = false;
  while (!stopped) {
    std::optional<DecodedExportFrame> frame = decoded.recv();
    if (c.cancel.load()) {
      outcome.cancelled = true;
      break;
    }
    if (!frame) break;
    ++received;
    if (frame->placement) {
      const auto start = Clock::now();
      FrameBuffer placed = render::nv12_placed(*frame->pictures[0].frame, *frame->placement,
                                               c.sequence.target.resolution.width, c.sequence.target.resolution.height);
      outcome.compose_seconds += to_seconds(Clock::now() - start);
      // A picture the resizer refuses is composed on the GPU instead.
      if (!placed.empty()) frame->bytes = std::move(placed);
    }
    if (frame->bytes) {
      if (frame->overlaid) {
        auto blended = blend_overlays(c, *frame, outcome);
        if (!blended) return std::unexpected(blended.error());
      }
      flight.push_back({std::move(frame->bytes)});
    } else {
      const auto compose_start = Clock::now();
      auto composition = c.gpu.composition();
      if (!composition) return std::unexpected(render_failure(composition.error()));
      const ExportOverlayDrawing& d = composition->drawing;
      const render::FrameStats stats =
          render::compose_prepared_frame(composition->renderer, d.overlays, d.text, d.gpu, c.sequence, c.media_bin,
                                         frame->time, frame->pictures, c.captions);
      outcome.layers_skipped += stats.frames_missing;
      const auto convert_start = Clock::now();
      outcome.compose_seconds += to_seconds(convert_start - compose_start);
      const gpu::SubmissionIndex submission =
          composition->converter.convert(d.gpu, composition->renderer.target, c.matrix, false, gpu_frames);
      outcome.readback_seconds += to_seconds(Clock::now() - convert_start);
      flight.push_back({std::nullopt, gpu_frames, submission});
      ++gpu_frames;
      ++on_gpu;
    }
    // Frames leave in order; a slot is read back before the ring comes round to it.
    while (!flight.empty() && (flight.front().bytes || on_gpu >= slots)) {
      auto sent = send_oldest();
      if (!sent) return std::unexpected(sent.error());
      if (*sent != log::SendOutcome::Sent) {
        stopped = true;
        break;
      }
      c.progress.publish({outcome.frames_written, c.frame_count, Clock::now() - c.start});
    }
  }
  if (stopped || outcome.cancelled) return {};
  // The frames still on the GPU; no progress is published for them.
  while (!flight.empty()) {
    auto sent = send_oldest();
    if (!sent) return std::unexpected(sent.error());
    if (*sent != log::SendOutcome::Sent) return {};
  }
  if (received != c.frame_count) {
    return std::unexpected(ExportError{.kind = ExportError::Kind::Io,
                                       .io = IoError::plain("the export's decoder stopped before the last frame")});
  }
  return {};
}

}  // namespace quarn::encode

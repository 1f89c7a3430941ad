#pragma once
// The export's frame pipeline: a decode thread walks the frames ahead of the job's
// thread and decodes every picture they show. A frame that is one picture as it is
// (`render::pass_through_base`) leaves that thread as NV12 bytes already; one that is
// a picture placed over black (`render::placed_base`) is built from its planes on the
// job's thread. Into either, the job's thread blends the titles, art, stills and
// captions over the picture (`render::OverlayPatches`, `blend_patch_into_nv12`). Any
// other frame is composed on the job's GPU device and converted into a ring of
// read-back slots, so the GPU works on later frames while earlier ones are read back.
// The device is started by the first frame that needs it.
// Frames reach the writer's channel in order, whichever way each one went.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>

#include "export_gpu.hpp"
#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/encode/export_job.hpp"
#include "quarn/encode/export_writer.hpp"
#include "quarn/log/channel.hpp"
#include "quarn/render/captions/caption_layer.hpp"
#include "quarn/video/source_pool.hpp"

namespace quarn::encode {

// Read-back slots of the export's converter: two frames wait on the GPU while a third
// is composed.
inline constexpr std::size_t kExportReadbackSlots = 3;
// Frames the decode thread may have ready before the job's thread takes them.
inline constexpr std::size_t kExportDecodeAhead = 4;

// The outcome's times are plain seconds.
inline double to_seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct ExportFrameContext {
  const core::Sequence& sequence;
  const core::MediaBin& media_bin;
  video::SourcePool& pool;   // used by the decode thread alone until the call returns
  ExportGpu& gpu;            // made with kExportReadbackSlots slots
  FrameBufferPool& buffers;  // the writer's, for pass-through bytes
  const render::CaptionLayer& captions;
  std::uint64_t frame_count = 0;
  core::FrameRate rate;
  std::uint8_t matrix = 1;  // NV12 colour matrix code; the range is limited
  const std::atomic<bool>& cancel;
  ExportProgressSlot& progress;
  std::chrono::steady_clock::time_point start;
};

// Sends every frame to `sender` in order and fills the outcome's frame counts, times
// and `cancelled`. A frame seen after the cancel is neither sent nor waited for; a send
// that fails because the writer ended stops the loop quietly (the caller reads the
// writer's error). Returns the first read-back failure.
[[nodiscard]] std::expected<void, ExportError> run_export_frames(const ExportFrameContext& context,
                                                                 log::Sender<FrameBuffer>& sender,
                                                                 ExportOutcome& outcome);

// Frame i of a rate num/den starts at i x den / num seconds; the numerator saturates.
[[nodiscard]] core::Time export_frame_time(std::uint64_t i, std::uint32_t num, std::uint32_t den);

}  // namespace quarn::encode

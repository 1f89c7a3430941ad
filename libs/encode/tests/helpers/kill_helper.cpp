// A process for the kill test to kill mid-way: it builds a PCM cache pair again and
// again, or exports a sequence again and again, telling the test on standard output
// once it is under way; "start" is the next start's sweep of what killed ones left.
//   kill_helper pcm CACHE_ROOT SOURCE
//   kill_helper export CACHE_ROOT SOURCE OUTPUT
//   kill_helper start CACHE_ROOT
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "quarn/audio/pcm_file.hpp"
#include "quarn/encode/export_job.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/ingest/pcm_cache.hpp"
#include "quarn/ingest/stale_parts.hpp"

namespace fs = std::filesystem;
using namespace quarn;

namespace {

void under_way() {
  std::fputs("under way\n", stdout);
  std::fflush(stdout);
}

int build_pcm(const fs::path& root, const fs::path& source) {
  auto base = ingest::cache_entry_base(source, root);
  if (!base) return 3;
  const audio::PcmFileNames names = audio::pcm_file_names(base->key);
  under_way();
  for (;;) {
    std::error_code ec;
    fs::remove(root / names.samples, ec);
    fs::remove(root / names.header, ec);
    if (!ingest::load_or_build_pcm_cache(source, root)) return 4;
  }
}

int export_loop(const fs::path& root, const fs::path& source, const fs::path& output) {
  core::RenderTarget target;
  target.resolution = {320, 180};
  target.fps = {30, 1};
  target.normalize_loudness = false;
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  seq.tracks.clear();
  auto v = core::Track::create("v", core::TrackKind::Video);
  const core::Time length = core::Time::create(3, 1);
  v.clips = core::CowVec<core::Clip>({core::Clip::create("cv", "m1", core::Time::ZERO, length, core::Time::ZERO)});
  seq.tracks.push_back(v);
  video::SourcePool pool(core::Time::create(1, 1000));
  if (!pool.open_keyed("m1", source.string())) return 3;
  under_way();
  for (;;) {
    encode::ExportRequest request = encode::ExportRequest::create_default();
    request.output = output;
    request.temp_dir = root;
    encode::ExportProgressSlot progress;
    const std::atomic<bool> cancel(false);
    if (!encode::export_sequence(seq, core::MediaBin{}, pool, {}, request, cancel, progress)) return 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "pcm" && argc == 4) return build_pcm(argv[2], argv[3]);
  if (mode == "export" && argc == 5) return export_loop(argv[2], argv[3], argv[4]);
  if (mode == "start" && argc == 3) {
    (void)ingest::remove_stale_part_files(argv[2], static_cast<std::uint32_t>(::getpid()));
    return 0;
  }
  return 2;
}

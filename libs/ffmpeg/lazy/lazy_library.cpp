#include "lazy_library.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswscale/version_major.h>
}

#include "quarn/ffmpeg/lazy_libraries.hpp"
#include "quarn/log/log.hpp"

namespace quarn::ffmpeg::lazy {

namespace {

constexpr std::string_view kTarget = "quarn_ffmpeg";

// The names the loader would have looked for: the major versions of the headers
// we compiled against, which are the libraries' ABI versions.
constexpr std::array<const char*, 4> kSonames = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
};

struct Opened {
  std::once_flag once;
  void* handle = nullptr;
};

std::array<Opened, kSonames.size()> g_opened;

[[noreturn]] void cannot_load(const std::string& what) {
  log::error(kTarget, "{}", what);
  log::flush_logging();
  std::fprintf(stderr, "Error: %s\n", what.c_str());
  std::_Exit(1);
}

}  // namespace

void* handle(Library library) {
  const auto index = static_cast<std::size_t>(library);
  Opened& opened = g_opened[index];
  std::call_once(opened.once, [&opened, index] {
    // Bound now, on the loading thread, so that no first call pays for its binding.
    opened.handle = ::dlopen(kSonames[index], RTLD_NOW | RTLD_LOCAL);
    if (opened.handle == nullptr) {
      const char* why = ::dlerror();
      cannot_load(fmt::format("Quarn cannot load the FFmpeg library {}: {}", kSonames[index],
                              why != nullptr ? why : "unknown reason"));
    }
  });
  return opened.handle;
}

void* symbol(Library library, const char* name) {
  void* found = ::dlsym(handle(library), name);
  if (found == nullptr)
    cannot_load(fmt::format("Quarn cannot find {} in the FFmpeg library {}", name,
                            kSonames[static_cast<std::size_t>(library)]));
  return found;
}

}  // namespace quarn::ffmpeg::lazy

namespace quarn::ffmpeg {

void load_libav_libraries() {
  for (std::size_t i = 0; i < lazy::kSonames.size(); ++i) (void)lazy::handle(static_cast<lazy::Library>(i));
}

}  // namespace quarn::ffmpeg

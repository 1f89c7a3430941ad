#include "lazy_library.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <libswscale/version_major.h>
}

#include "quarn/ffmpeg/lazy_libraries.hpp"
#include "quarn/log/log.hpp"

namespace quarn::ffmpeg::lazy {

namespace {

constexpr std::string_view kTarget = "quarn_ffmpeg";

#define QUARN_SONAME(base, major) "lib" base ".so." QUARN_STRINGIFY(major)
#define QUARN_STRINGIFY(x) QUARN_STRINGIFY2(x)
#define QUARN_STRINGIFY2(x) #x

// The names the loader would have looked for: the major versions of the headers
// we compiled against, which are the libraries' ABI versions.
constexpr std::array<const char*, 4> kSonames = {
    QUARN_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    QUARN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    QUARN_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    QUARN_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
};

struct Opened {
  std::once_flag once;
  void* handle = nullptr;
};

std::array<Opened, kSonames.size()> g_opened;
std::atomic<bool> g_all_loaded{false};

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
  if (lazy::g_all_loaded.load(std::memory_order_acquire)) return;
  for (std::size_t i = 0; i < lazy::kSonames.size(); ++i) (void)lazy::handle(static_cast<lazy::Library>(i));
  lazy::g_all_loaded.store(true, std::memory_order_release);
}

bool libav_libraries_loaded() { return lazy::g_all_loaded.load(std::memory_order_acquire); }

}  // namespace quarn::ffmpeg

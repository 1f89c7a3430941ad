#pragma once
// One FFmpeg library opened on first use, and the forwarders that bind to it.

#include <dlfcn.h>

namespace quarn::ffmpeg::lazy {

enum class Library { avutil, avcodec, avformat, swscale };

// The library's handle, opened (with every symbol bound) on the first call; a failure
// ends the process with the loader's reason.
void* handle(Library library);

// `name` in `library`; a missing symbol ends the process likewise.
void* symbol(Library library, const char* name);

}  // namespace quarn::ffmpeg::lazy

// Defines the C function `name` with the header's own parameters, forwarding to the
// library's definition, looked up once. The header's declaration is in scope, so a
// parameter list that differs from it does not compile.
#define QUARN_LIBAV_FORWARD(library, ret, name, params, args)                           \
  extern "C" ret name params {                                                          \
    static const auto target = reinterpret_cast<decltype(&name)>(                       \
        ::quarn::ffmpeg::lazy::symbol(::quarn::ffmpeg::lazy::Library::library, #name)); \
    return target args;                                                                 \
  }

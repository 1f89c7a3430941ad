#include "stack.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <cxxabi.h>
#include <link.h>

#include <backtrace.h>

#include "report_json.hpp"

namespace quarn::log::detail {
namespace {

void ignore_error(void*, const char*, int) {}

struct TextRange {
  std::uintptr_t begin = 0, end = 0;
};
constexpr int kMaxRanges = 8;
TextRange g_program_text[kMaxRanges];
int g_program_text_count = 0;

bool in_program(std::uintptr_t pc) noexcept {
  if (g_program_text_count == 0) return true;
  for (int i = 0; i < g_program_text_count; ++i) {
    if (pc >= g_program_text[i].begin && pc < g_program_text[i].end) return true;
  }
  return false;
}

int on_pc(void* data, std::uintptr_t pc) {
  auto& f = *static_cast<Frames*>(data);
  if (f.count >= kMaxFrames) return 1;
  f.pc[f.count++] = pc;
  return 0;
}

void put(RenderedStack& out, std::string_view s) noexcept {
  const std::size_t room = out.capacity > out.length + 1 ? out.capacity - out.length - 1 : 0;
  const std::size_t n = s.size() < room ? s.size() : room;
  std::memcpy(out.text + out.length, s.data(), n);
  out.length += n;
  out.text[out.length] = '\0';
}

void put_hex(RenderedStack& out, std::uintptr_t v) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[2 + 16];
  buf[0] = '0';
  buf[1] = 'x';
  for (int i = 15; i >= 0; --i) {
    buf[2 + i] = kHex[v & 15];
    v >>= 4;
  }
  put(out, std::string_view(buf, sizeof buf));
}

// Frames of the crash machinery and of the C++ library's headers are not "the place".
bool is_internal_file(std::string_view file) noexcept {
  return file.ends_with("libs/log/src/crash.cpp") || file.ends_with("libs/log/src/stack.cpp") ||
         file.ends_with("libs/log/src/throw_trace.cpp") || file.ends_with("libs/log/src/thread.cpp") ||
         file.find("/c++/") != std::string_view::npos;
}

struct RenderContext {
  RenderedStack* out;
  bool demangle;
  int index;
  bool any;
};

void put_function(RenderContext& ctx, const char* function) {
  if (function == nullptr) {
    put(*ctx.out, "??");
    return;
  }
  if (ctx.demangle) {
    int status = 0;
    char* plain = abi::__cxa_demangle(function, nullptr, nullptr, &status);
    if (status == 0 && plain != nullptr) {
      put(*ctx.out, plain);
      std::free(plain);
      return;
    }
    std::free(plain);
  }
  put(*ctx.out, function);
}

void put_index(RenderedStack& out, int index) noexcept {
  char num[24];
  const std::size_t n = format_u64(static_cast<std::uint64_t>(index), num);
  put(out, std::string_view("    ", n < 4 ? 4 - n : 0));
  put(out, std::string_view(num, n));
  put(out, ": ");
}

void on_symbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  auto& ctx = *static_cast<RenderContext*>(data);
  put_function(ctx, symbol);
  put(*ctx.out, "\n");
  ctx.any = true;
}

int on_line(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  auto& ctx = *static_cast<RenderContext*>(data);
  if (file == nullptr && function == nullptr) return 0;
  if (ctx.any) put_index(*ctx.out, ctx.index);  // an inlined caller at the same address
  put_hex(*ctx.out, pc);
  put(*ctx.out, " - ");
  put_function(ctx, function);
  put(*ctx.out, "\n");
  ctx.any = true;
  if (file != nullptr) {
    put(*ctx.out, "             at ");
    put(*ctx.out, file);
    put(*ctx.out, ":");
    char num[24];
    put(*ctx.out, std::string_view(num, format_u64(line > 0 ? static_cast<std::uint64_t>(line) : 0, num)));
    put(*ctx.out, "\n");
    RenderedStack& o = *ctx.out;
    const std::string_view f(file);
    if (o.file[0] == '\0' && in_program(pc) && !is_internal_file(f) && f.size() < sizeof o.file) {
      std::memcpy(o.file, f.data(), f.size());
      o.file[f.size()] = '\0';
      o.line = line > 0 ? static_cast<std::uint32_t>(line) : 0;
    }
  }
  return 0;
}

}  // namespace

void note_program_text() noexcept {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) -> int {
        // The first object listed is the program itself.
        for (int i = 0; i < info->dlpi_phnum && g_program_text_count < kMaxRanges; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
            const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
            g_program_text[g_program_text_count++] = {begin, begin + ph.p_memsz};
          }
        }
        return 1;
      },
      nullptr);
}

void capture_frames(Frames& out, int skip) noexcept {
  out.count = 0;
  if (backtrace_state* state = stack_state()) backtrace_simple(state, skip + 1, on_pc, ignore_error, &out);
}

void render_frames(const Frames& frames, RenderedStack& out, bool demangle) noexcept {
  backtrace_state* state = stack_state();
  if (out.capacity > 0) out.text[0] = '\0';
  for (int i = 0; i < frames.count; ++i) {
    RenderContext ctx{&out, demangle, i, false};
    put_index(out, i);
    if (state != nullptr) backtrace_pcinfo(state, frames.pc[i], on_line, ignore_error, &ctx);
    if (!ctx.any) {
      put_hex(out, frames.pc[i]);
      put(out, " - ");
      if (state != nullptr) backtrace_syminfo(state, frames.pc[i], on_symbol, ignore_error, &ctx);
      if (!ctx.any) put(out, "??\n");
    }
  }
}

}  // namespace quarn::log::detail

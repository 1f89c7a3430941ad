// whisper.cpp and ggml print in fragments (a line may arrive in several calls, the
// later ones at the "continue" level), so each thread gathers its fragments up to the
// newline before a record is made. The last error line stays with its thread: it is
// the only reason the library gives when a load fails.
#include <string>
#include <string_view>

#include <ggml.h>

#include <whisper.h>

#include "quarn/log/log.hpp"
#include "quarn/transcribe/whisper_engine.hpp"

namespace quarn::transcribe {
namespace {

constexpr std::string_view kWhisperTarget = "quarn_transcribe::whisper";
constexpr std::string_view kGgmlTarget = "quarn_transcribe::ggml";

struct PendingLine {
  std::string text;
  ggml_log_level level = GGML_LOG_LEVEL_INFO;
};

thread_local PendingLine t_pending_whisper;
thread_local PendingLine t_pending_ggml;
thread_local std::string t_last_error;

log::Level to_level(ggml_log_level level) {
  switch (level) {
    case GGML_LOG_LEVEL_ERROR: return log::Level::error;
    case GGML_LOG_LEVEL_WARN: return log::Level::warn;
    case GGML_LOG_LEVEL_DEBUG: return log::Level::debug;
    default: return log::Level::info;
  }
}

void emit(std::string_view target, ggml_log_level level, std::string_view line) {
  if (line.empty()) return;
  if (level == GGML_LOG_LEVEL_ERROR) t_last_error.assign(line);
  log::record(to_level(level), target, "{}", line);
}

void gather(PendingLine& pending, std::string_view target, ggml_log_level level, const char* text) {
  if (text == nullptr) return;
  if (level != GGML_LOG_LEVEL_CONT) {
    if (!pending.text.empty()) emit(target, pending.level, pending.text);
    pending.text.clear();
    pending.level = level;
  }
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    if (newline == std::string_view::npos) {
      pending.text.append(rest);
      break;
    }
    pending.text.append(rest.substr(0, newline));
    emit(target, pending.level, pending.text);
    pending.text.clear();
    rest.remove_prefix(newline + 1);
  }
}

void on_whisper_log(ggml_log_level level, const char* text, void*) {
  gather(t_pending_whisper, kWhisperTarget, level, text);
}

void on_ggml_log(ggml_log_level level, const char* text, void*) { gather(t_pending_ggml, kGgmlTarget, level, text); }

// ggml ends the process right after this returns, so the log is flushed first.
void on_ggml_abort(const char* message) {
  log::record(log::Level::error, kGgmlTarget, "fatal: {}", message != nullptr ? message : "(no message)");
  log::flush_logging();
}

}  // namespace

// Set on every call, never once: whisper points ggml's log back at whisper's own
// callback each time it makes a backend, so a hook installed once would stop seeing
// ggml's lines after the first model load.
void install_engine_log_hooks() {
  whisper_log_set(on_whisper_log, nullptr);
  ggml_log_set(on_ggml_log, nullptr);
  ggml_set_abort_callback(on_ggml_abort);
}

std::string engine_error_text() { return t_last_error; }

namespace detail {
void clear_engine_error_text() { t_last_error.clear(); }
}  // namespace detail

}  // namespace quarn::transcribe

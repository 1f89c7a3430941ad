#pragma once
// Loading whisper.cpp models. Only src/whisper/ sees the library's own header.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "quarn/transcribe/transcriber.hpp"

namespace quarn::transcribe {

// Routes whisper's and ggml's messages into the program's log and logs (and
// flushes) ggml's last words before a fatal abort. Each call routes them again:
// making a whisper context or state points ggml's log at whisper's callback.
void install_engine_log_hooks();

// The last error line the library logged on this thread, or "" when none.
[[nodiscard]] std::string engine_error_text();

// The model from the file with the GPU off and one decoding state. Failures are
// Engine errors: "load {path}: {library text}", or the state's library text. A thread
// count of 0 is taken as 1.
[[nodiscard]] std::expected<std::unique_ptr<Transcriber>, TranscribeError> load_whisper_model(
    const std::filesystem::path& model, std::string model_id, std::string language, std::int32_t threads);

// The library's own matrix-multiplication timings on this machine, as text: the
// reference beside which the engine's benchmarks are read.
[[nodiscard]] std::string engine_reference_mul_mat(std::int32_t threads);

// Logical processors this process may run on, minus 2, at least 1.
[[nodiscard]] std::int32_t transcriber_thread_count();

}  // namespace quarn::transcribe

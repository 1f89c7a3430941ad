#pragma once
// The speech engine as the rest of the program sees it: mono 16 kHz floats in, timed
// words out. The one real engine is whisper.cpp (whisper_engine.hpp); tests drive the
// worker with engines of their own.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quarn/core/document/transcript.hpp"
#include "quarn/transcribe/models/model_error.hpp"

namespace quarn::transcribe {

struct TranscribeError {
  enum class Kind { Model, Engine, Cancelled };
  Kind kind = Kind::Engine;
  ModelError model{};  // Model
  std::string detail;  // Engine

  // "model: {}", "engine: {}", "cancelled".
  [[nodiscard]] std::string message() const;

  [[nodiscard]] static TranscribeError engine(std::string detail);
  [[nodiscard]] static TranscribeError cancelled();
};

// Asked before each region, inside the decode and after it; true stops the job.
using CancelCheck = std::function<bool()>;
// A fraction in [0, 1].
using ProgressFn = std::function<void(float)>;

class Transcriber {
 public:
  virtual ~Transcriber() = default;
  // One region's words in region time.
  [[nodiscard]] virtual std::expected<std::vector<core::Word>, TranscribeError> transcribe(
      std::span<const float> samples_16k, const CancelCheck& cancelled, const ProgressFn& progress) = 0;
  [[nodiscard]] virtual std::string model_id() const = 0;
  [[nodiscard]] virtual std::string language() const = 0;
};

}  // namespace quarn::transcribe

/*
 * Builds and words the transcriber's errors; the prefix in the text tells a model failure from an
 * engine failure.
 */
#include <utility>

#include "quarn/transcribe/transcriber.hpp"

namespace quarn::transcribe {

std::string TranscribeError::message() const {
  switch (kind) {
    case Kind::Model: return "model: " + model.message();
    case Kind::Engine: return "engine: " + detail;
    case Kind::Cancelled: break;
  }
  return "cancelled";
}

TranscribeError TranscribeError::engine(std::string detail) {
  // The kind stays at its default here, and message() prints the detail only when that default is
  // Engine.
  TranscribeError e;
  e.detail = std::move(detail);
  return e;
}

TranscribeError TranscribeError::cancelled() {
  TranscribeError e;
  e.kind = Kind::Cancelled;
  return e;
}

}  // namespace quarn::transcribe

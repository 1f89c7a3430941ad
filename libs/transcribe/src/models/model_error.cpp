/*
 * Makes each model error from its kind plus just the fields that message() prints for that kind,
 * so a factory and its case in the switch have to change together.
 */
#include "quarn/transcribe/models/model_error.hpp"

#include <fmt/core.h>

namespace quarn::transcribe {

std::string ModelError::message() const {
  switch (kind) {
    case Kind::UnknownModel: return fmt::format("unknown model {}", id);
    case Kind::NotDownloaded: return fmt::format("model {} is not downloaded", id);
    case Kind::Download: return fmt::format("download failed: {}", detail);
    case Kind::ChecksumMismatch:
      return fmt::format("{}: checksum mismatch \u2014 expected {}, got {}", id, expected, computed);
    // The detail completes the sentence, so it is a bare verb: "rename" gives "io: could not
    // rename {path}: {system text}".
    case Kind::Io: return fmt::format("io: could not {} {}: {}", detail, path.string(), code.message());
    case Kind::Cancelled: return "cancelled";
  }
  // Reached only when kind holds a value outside the enum; the switch has no default, so a
  // compiler can warn about a kind left out.
  return "cancelled";
}

namespace {
// A default ModelError has the kind Io, so the kind has to be set here for the others.
ModelError of(ModelError::Kind kind) {
  ModelError e;
  e.kind = kind;
  return e;
}
}  // namespace

ModelError ModelError::unknown_model(std::string id) {
  ModelError e = of(Kind::UnknownModel);
  e.id = std::move(id);
  return e;
}
ModelError ModelError::not_downloaded(std::string id) {
  ModelError e = of(Kind::NotDownloaded);
  e.id = std::move(id);
  return e;
}
ModelError ModelError::download(std::string detail) {
  ModelError e = of(Kind::Download);
  e.detail = std::move(detail);
  return e;
}
ModelError ModelError::checksum_mismatch(std::string id, std::string expected, std::string computed) {
  ModelError e = of(Kind::ChecksumMismatch);
  e.id = std::move(id);
  e.expected = std::move(expected);
  e.computed = std::move(computed);
  return e;
}
ModelError ModelError::io(std::string step, std::filesystem::path path, std::error_code code) {
  ModelError e = of(Kind::Io);
  e.detail = std::move(step);
  e.path = std::move(path);
  e.code = code;
  return e;
}
ModelError ModelError::cancelled() { return of(Kind::Cancelled); }

}  // namespace quarn::transcribe

#pragma once
// The table the build generates from scripts/make-sounds.py.

#include <cstddef>

namespace quarn::ingest::detail {

struct PackagedSoundBytes {
  const char* id;
  const char* name;
  const char* category;
  const unsigned char* data;
  std::size_t size;
};

extern const PackagedSoundBytes kPackagedSounds[30];

}  // namespace quarn::ingest::detail

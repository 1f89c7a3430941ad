#pragma once
// Filters decaying towards silence produce denormal floats, which the CPU handles
// a hundred times slower; audio threads flush them to zero (FTZ) and read them as
// zero (DAZ).

#include <xmmintrin.h>

namespace quarn::audio {

inline constexpr unsigned kMxcsrFlushToZero = 0x8000u;
inline constexpr unsigned kMxcsrDenormalsAreZero = 0x0040u;

// For the start of an audio thread.
inline void flush_denormals_on_this_thread() noexcept {
  _mm_setcsr(_mm_getcsr() | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
}

// For a render on a thread that is not the audio thread's own (export, analysis):
// restores the caller's mode afterwards.
class ScopedFlushDenormals {
 public:
  ScopedFlushDenormals() noexcept : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
  }
  ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
  unsigned saved_;
};

}  // namespace quarn::audio

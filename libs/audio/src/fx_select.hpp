#pragma once
// A choice between two floats made without a branch: the effects pick per frame on
// conditions that noise makes unpredictable. The chosen value's bits pass unchanged.

#include <emmintrin.h>

namespace quarn::audio {

// a < b ? yes : no
inline float select_less(float a, float b, float yes, float no) noexcept {
  const __m128 mask = _mm_cmplt_ss(_mm_set_ss(a), _mm_set_ss(b));
  return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(mask, _mm_set_ss(yes)), _mm_andnot_ps(mask, _mm_set_ss(no))));
}

}  // namespace quarn::audio

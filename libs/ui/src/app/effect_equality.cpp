/*
 * Compares two sets of effect parameters by name and exact value. A constant never equals a
 * keyframed parameter, even if the keyframes all hold that constant.
 */
#include "quarn/ui/app/effect_equality.hpp"

namespace quarn::ui {
namespace {

bool value_eq(const core::EffectValue& a, const core::EffectValue& b) {
  // Floating-point == per component: NaN unequal, -0 == 0.
  return a.data == b.data;
}

bool param_eq(const core::Animatable<core::EffectValue>& a, const core::Animatable<core::EffectValue>& b) {
  // From here both are constant or both keyframed, which the dereferences of b below rely on.
  if (a.is_keyframed() != b.is_keyframed()) return false;
  if (const core::EffectValue* ca = a.constant_value()) return value_eq(*ca, *b.constant_value());
  const auto& ka = *a.keyframes();
  const auto& kb = *b.keyframes();
  if (ka.size() != kb.size()) return false;
  for (std::size_t i = 0; i < ka.size(); ++i) {
    // Numerator and denominator are compared separately, so 1/2 and 2/4 would differ.
    if (ka[i].time.num != kb[i].time.num || ka[i].time.den != kb[i].time.den) return false;
    if (ka[i].interpolation != kb[i].interpolation || !value_eq(ka[i].value, kb[i].value)) return false;
  }
  return true;
}

}  // namespace

bool effect_params_eq(const core::EffectParams& a, const core::EffectParams& b) {
  // With equal sizes, finding each name of a in b proves the names match.
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    const auto it = b.find(name);
    if (it == b.end() || !param_eq(value, it->second)) return false;
  }
  return true;
}

}  // namespace quarn::ui

/*
 * Builds new sequences and gives out the numbers in their ids from one counter, `next_id`. The
 * counter is raised before it is read, so it holds the last number given out, not the next one.
 * Ids that did not come from the counter are taken into account by `reseed_next_id`, which reads
 * the numbers back out of track, clip and link ids and lifts the counter to the highest it
 * accepts, never lowering it.
 */
#include "quarn/core/document/sequence.hpp"

#include <charconv>
#include <limits>

#include "quarn/core/value/contract.hpp"

namespace quarn::core {

namespace {

// Ids must never repeat: the counter stops at the top instead of wrapping.
std::uint64_t bump(std::uint64_t& counter) {
  if (counter < std::numeric_limits<std::uint64_t>::max()) ++counter;
  return counter;
}

// Numbers a reseed takes: at or above 2^63 they are ignored, so the counter keeps
// room to grow and never reaches the top through a crafted file.
constexpr std::uint64_t kReseedLimit = std::uint64_t{1} << 63;

}  // namespace

Sequence Sequence::create(std::string id, std::string name, RenderTarget target) {
  Sequence s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.target = target;
  std::optional<Effect> limiter = new_effect_instance("limiter", "master-limiter");
  if (!limiter) contract_violation("the limiter is registered");
  s.master_effects.push_back(std::move(*limiter));
  return s;
}

std::optional<std::uint64_t> parse_id_number(std::string_view rest) noexcept {
  // `std::from_chars` takes no leading plus, so one is dropped here: "+7" gives 7, while "++7" and
  // "-7" fail the digit check.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  // Digits alone can still be too large: 18446744073709551616 is one past the top and gives none.
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || ptr != rest.data() + rest.size()) return std::nullopt;
  return n;
}

std::optional<std::uint64_t> clip_id_number(std::string_view id) noexcept {
  const auto dash = id.rfind('-');
  // A dash in front leaves no base, so "-5" has no number, while "a-b-3" gives 3.
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  return parse_id_number(id.substr(dash + 1));
}

std::string Sequence::next_id_with(std::string_view prefix) {
  return std::string(prefix) + std::to_string(bump(next_id));
}

std::string Sequence::fresh_clip_id(std::string_view base) {
  const std::uint64_t n = bump(next_id);
  // An old number is replaced, not added to: with the counter at 8, "clip-3" becomes "clip-9" and
  // "intro-take" becomes "intro-take-9".
  if (clip_id_number(base)) base = base.substr(0, base.rfind('-'));
  return std::string(base) + "-" + std::to_string(n);
}

void Sequence::reseed_next_id() {
  auto raise = [this](std::optional<std::uint64_t> n) {
    if (n && *n<kReseedLimit&& * n> next_id) next_id = *n;
  };
  auto after_prefix = [](std::string_view id, char prefix) -> std::optional<std::uint64_t> {
    if (id.empty() || id.front() != prefix) return std::nullopt;
    return parse_id_number(id.substr(1));
  };
  for (const Track& track : tracks) {
    raise(after_prefix(track.id, 't'));
    for (const Clip& clip : track.clips) {
      if (clip.link_id) raise(after_prefix(*clip.link_id, 'l'));
      raise(clip_id_number(clip.id));
    }
  }
}

}  // namespace quarn::core

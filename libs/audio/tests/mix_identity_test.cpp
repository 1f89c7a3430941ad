// The renderer's loops are arranged for speed; every sample must still come out with
// the bits of the plain one-sample-at-a-time mix (kept in support/previous_mix.hpp).
// Both run on the same inputs: whole plans block by block, and each effect alone on
// noise with the values that take odd roads (NaN, infinities, subnormals, silence).

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/audio/graph.hpp"
#include "support/previous_mix.hpp"

namespace quarn::audio {
namespace {

using testing::audio_track;
using testing::clip;
using testing::effect;
using testing::make_buffer;
using testing::segment;

// The first sample whose bits differ, or -1.
long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  // Comparing bits treats equal NaNs as equal and tells -0.0 from 0.0, both of which == gets the
  // other way round. The loop runs over a, so b must be at least as long.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return static_cast<long>(i);
  }
  return -1;
}

// The amplitude must fit in 16 bits, as the drawn value is cast. A fixed seed gives the same
// samples on each run.
std::vector<std::int16_t> noise(std::size_t frames, std::size_t channels, std::uint32_t seed, int amplitude) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<std::int16_t> s(frames * channels);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Stretches of silence, so gates close and compressors fall below their knee.
    const bool quiet = (i / channels / 3000) % 4 == 3;
    // Counted in frames, so the channels fall silent together: frames 9000 to 11999 of each 12000
    // are zero.
    s[i] = quiet ? 0 : static_cast<std::int16_t>(d(rng));
  }
  return s;
}

ParamCurve curve(std::vector<AutomationPoint> points) { return ParamCurve{std::move(points), 0.0f}; }

// Replaces the value of a parameter that is already in the list. A name that is not there leaves
// the effect unchanged without any error, so the effect passed in must already set it.
AudioEffectInput with_curve(AudioEffectInput e, const char* name, ParamCurve c) {
  for (auto& [key, value] : e.params) {
    if (key == name) value = c;
  }
  return e;
}

struct Scene {
  AudioBufferMap buffers;
  SequenceMixInput input;
};

// Tracks with every effect kind on clip, track and master chains, parameters that
// move from block to block, mono and stereo sources at several speeds, gain curves
// and fades, and parameters at the edges of their ranges.
Scene scene() {
  Scene s;
  const std::size_t frames = 48000 * 3;
  s.buffers.emplace("st", make_buffer(noise(frames, 2, 1, 30000), 2));
  s.buffers.emplace("mono", make_buffer(noise(frames, 1, 2, 12000), 1));
  s.buffers.emplace("six", make_buffer(noise(frames, 6, 3, 20000), 6));
  s.buffers.emplace("soft", make_buffer(noise(frames, 2, 4, 200), 2));

  auto seg = [](const char* key, std::uint64_t start, std::uint64_t length, float speed) {
    MixSegment m = segment(key, start, length, speed, 100);
    m.fade_in = 700;
    m.fade_out = 1100;
    // Two points share the position length / 3, which makes the gain jump from 1.3 to 0.6 there.
    // For a length of 90000 that is at 30000.
    m.gain_points = {{0, 0.2f}, {length / 3, 1.3f}, {length / 3, 0.6f}, {length, 1.0f}};
    return m;
  };
  // The high-pass ends at 30000 Hz, above half the 48000 Hz sample rate, so the filter design also
  // meets a cutoff it cannot represent.
  const auto moving_eq = with_curve(with_curve(testing::eq("eq-move"), "mid_db", curve({{0, -9.0f}, {20000, 9.0f}})),
                                    "highpass_hz", curve({{0, 5.0f}, {30000, 400.0f}, {60000, 30000.0f}}));
  // The ratio starts at 0.5, below the 1.0 that means no compression, so the low edge of its range
  // is crossed while the curve moves.
  const auto moving_comp =
      with_curve(with_curve(testing::compressor("comp-move"), "threshold_db", curve({{0, -40.0f}, {50000, 0.0f}})),
                 "ratio", curve({{0, 0.5f}, {40000, 20.0f}}));
  // No attack time, a negative release and a NaN makeup gain. The test does not say what these
  // should sound like, only that both renderers treat them alike.
  const auto odd_comp = effect("comp-odd", "compressor",
                               {{"threshold_db", 2000.0f},
                                {"ratio", 1.0f},
                                {"attack_ms", 0.0f},
                                {"release_ms", -5.0f},
                                {"makeup_db", std::numeric_limits<float>::quiet_NaN()}});
  const auto moving_gate =
      with_curve(testing::gate("gate-move"), "threshold_db", curve({{0, -70.0f}, {40000, -10.0f}}));
  // Falls from 0 to -24 dB and then rises to 6 dB, above full scale, so the limiter passes from
  // hard work to hardly any.
  const auto moving_limiter =
      with_curve(testing::limiter("lim-move", -1.0f), "ceiling_db", curve({{0, 0.0f}, {30000, -24.0f}, {60000, 6.0f}}));

  s.input.tracks.push_back(
      audio_track({clip(seg("st", 0, 100000, 1.0f), {moving_eq, testing::compressor("c1")})},
                  {testing::eq("t-eq"), moving_comp, testing::gate("t-gate"), testing::limiter("t-lim", -3.0f)}, 0.7f));
  // Two clips with different chains share this track and its compressor. Their speeds of 1.25 and
  // 0.7 read the source both faster and slower than normal.
  s.input.tracks.push_back(audio_track({clip(seg("mono", 3000, 90000, 1.25f), {moving_gate, moving_limiter}),
                                        clip(seg("soft", 95000, 40000, 0.7f), {testing::compressor("c-soft")})},
                                       {odd_comp}, 1.2f));
  // A six-channel source that has to be fitted to plans of one, two and six channels, through an
  // equaliser with a huge, a nearly zero and an infinite parameter.
  s.input.tracks.push_back(
      audio_track({clip(seg("six", 500, 120000, 1.0f))}, {effect("eq-edges", "eq",
                                                                 {{"highpass_hz", 1e30f},
                                                                  {"low_db", 0.04f},
                                                                  {"mid_db", std::numeric_limits<float>::infinity()},
                                                                  {"high_db", -30.0f}}),
                                                          testing::limiter("t-lim-hot", -40.0f)}));
  s.input.tracks.push_back(audio_track({clip(seg("st", 20000, 60000, 2.5f))}));  // plain segment
  s.input.master_effects = {testing::eq("m-eq"), moving_comp, moving_gate, testing::limiter("m-lim", -1.0f)};
  return s;
}

void expect_plans_render_alike(std::size_t channels, const std::vector<std::pair<std::uint64_t, std::size_t>>& blocks) {
  const Scene s = scene();
  const MixPlan ours = MixPlan::build(s.input, 48000, channels);
  // Built from the same input, so both plans start in the same state. Each renderer then advances
  // only its own, and a slip in the state can show up in a later block even if the current one
  // matches.
  const MixPlan before = MixPlan::build(s.input, 48000, channels);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto [position, frames] = blocks[b];
    // The two buffers start with different values, so a sample that neither renderer writes counts
    // as a difference.
    std::vector<float> x(frames * channels, 1.0f), y(frames * channels, -1.0f);
    AudioGraph::render(ours, s.buffers, position, x.data(), x.size(), channels);
    previous::render(before, s.buffers, position, y.data(), y.size(), channels);
    const long at = first_difference(x, y);
    // The message is evaluated only on failure, so x and y are never indexed with -1. A failure
    // leaves this function but not the test, which goes on to the next channel count.
    ASSERT_EQ(at, -1) << channels << " channels, block " << b << " at " << position << ": sample " << at << " is "
                      << x[static_cast<std::size_t>(at)] << ", was " << y[static_cast<std::size_t>(at)];
  }
}

// Contiguous blocks of the callback's size through the whole scene, then odd sizes,
// one longer than a chunk, and jumps that reset the filters.
std::vector<std::pair<std::uint64_t, std::size_t>> block_list() {
  std::vector<std::pair<std::uint64_t, std::size_t>> out;
  std::uint64_t p = 0;
  // Gives 274 blocks, since 273 * 512 = 139776 is still below the limit; p ends at 140288.
  while (p < 140000) {
    out.emplace_back(p, 512);
    p += 512;
  }
  // These stay contiguous with the run above, so the state carries on through blocks as short as
  // one frame. 4196 frames is just over one chunk of 4096.
  for (const std::size_t n : {1u, 37u, 255u, 4096u + 100u, 3u, 1024u}) {
    out.emplace_back(p, n);
    p += n;
  }
  // None of these three starts where the block before it ended: 2000 follows 145804, 96000 follows
  // 2512 and 0 follows 96700. The last one is split into chunks of 4096, 4096 and 808 frames.
  out.emplace_back(2000, 512);
  out.emplace_back(96000, 700);
  out.emplace_back(0, 9000);
  return out;
}

TEST(MixIdentity, PlansRenderTheBitsOfThePlainMix) {
  expect_plans_render_alike(2, block_list());
  expect_plans_render_alike(1, block_list());
  expect_plans_render_alike(6, block_list());
}

// Every effect alone, straight on a buffer of extreme values, in runs of awkward length.
TEST(MixIdentity, EachEffectGivesThePlainBitsOnExtremeInput) {
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, 0.4f);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(),
                            -1e-40f,
                            0.0f,
                            -0.0f,
                            3e38f,
                            -7.5f,
                            1e-7f};
  auto input = [&](std::size_t n, bool with_specials) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Counts samples, not frames: of each 1200, the last 400 are scaled down to 0.0001, giving
      // gates and compressors quiet stretches to release in.
      v[i] = gauss(rng) * ((i / 400) % 3 == 2 ? 0.0001f : 1.0f);
      // Replaces about one sample in 97. Without specials the generator is not drawn from here,
      // because && stops early.
      if (with_specials && rng() % 97 == 0) v[i] = specials[rng() % std::size(specials)];
    }
    return v;
  };
  // The hold of gate-long is 48000 frames, while one chain sees 1 + 5 + 512 + 13 + 4096 + 2 =
  // 4629, so once open that gate stays in its hold.
  const std::vector<AudioEffectInput> effects = {
      testing::eq("eq"),
      effect("eq-low-only", "eq", {{"highpass_hz", 0.0f}, {"low_db", 12.0f}}),
      testing::compressor("comp"),
      effect("comp-hard", "compressor",
             {{"threshold_db", -60.0f}, {"ratio", 50.0f}, {"attack_ms", 0.1f}, {"release_ms", 1.0f}}),
      testing::gate("gate"),
      effect("gate-long", "gate", {{"threshold_db", -20.0f}, {"hold_ms", 1000.0f}, {"release_ms", 0.0f}}),
      testing::limiter("lim", -1.0f),
      testing::limiter("lim-low", -30.0f),
  };
  for (const bool with_specials : {false, true}) {
    for (const std::size_t channels : {1u, 2u, 3u, 8u, 9u}) {
      for (const auto& e : effects) {
        AudioFxChain ours{collect_audio_effect_params({e}), 48000};
        // Copied before anything is processed, so both chains begin with the same parameters and
        // state.
        AudioFxChain before = ours;
        // The same two chains run through all six lengths, so memory left by a special value, such
        // as a NaN in a filter, is still there in the next run.
        for (const std::size_t frames : {1u, 5u, 512u, 13u, 4096u, 2u}) {
          std::vector<float> x = input(frames * channels, with_specials);
          // Processing works in place, so each side needs its own copy of the input.
          std::vector<float> y = x;
          ours.process(x.data(), x.size(), channels, 4000);
          previous::process_chain(before, y.data(), y.size(), channels, 4000);
          // Comparing the vectors with == would fail on any NaN in the output, even where both
          // sides produced the same bits.
          const long at = first_difference(x, y);
          ASSERT_EQ(at, -1) << e.id << ", " << channels << " channels, " << frames << " frames"
                            << (with_specials ? ", special values" : "") << ": sample " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarn::audio

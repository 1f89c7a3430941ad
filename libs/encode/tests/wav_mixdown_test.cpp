// The export's WAV mixdown on real files: header, sample conversion, normalisation
// and the size limit.
#include "quarn/encode/wav_mixdown.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/testing/scratch_dir.hpp"

namespace quarn::encode {
namespace {

// A file that cannot be opened gives an empty vector. The header tests therefore assert the size
// before using u32, u16 and sample, which do not check their offsets.
std::vector<unsigned char> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// WAV numbers are little-endian. The top byte is widened first, because a value of 128 or more
// shifted by 24 does not fit a signed int.
std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t u16(const std::vector<unsigned char>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
// Counts samples, not frames, after the 44 header bytes: sample 3 is at byte 50, and in stereo it
// is the right channel of frame 1.
std::int16_t sample(const std::vector<unsigned char>& b, std::size_t i) {
  return static_cast<std::int16_t>(u16(b, 44 + 2 * i));
}

// Interleaved stereo at 48,000 Hz with the same tone in both channels. An amplitude of 0.05 peaks
// near 1638 and measures about -26 LUFS.
audio::SharedAudioBuffer sine(std::size_t frames, double amplitude) {
  std::vector<std::int16_t> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 997.0 * double(i) / 48000.0));
    s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(v);
  }
  return std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(std::move(s), 2));
}

// The clip refers to media "m1", so a buffer map must use that key for it to sound; with an empty
// map the sequence keeps its length but is silent.
core::Sequence sequence_with_clip(core::Time length, bool normalize, float target) {
  auto seq = core::Sequence::create("s", "Sequence 1", core::RenderTarget::create_default());
  seq.target.normalize_loudness = normalize;
  seq.target.loudness_lufs = target;
  core::Track t = core::Track::create("a", core::TrackKind::Audio);
  t.clips = core::CowVec<core::Clip>({core::Clip::create("c", "m1", core::Time::ZERO, length, core::Time::ZERO)});
  seq.tracks.push_back(t);
  return seq;
}

TEST(WavMixdown, ConvertsSamplesByClampScaleAndRoundHalfAwayFromZero) {
  test::ScratchDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    float gain;
    std::int16_t out;
  };
  // Full scale is 32767 on both sides, so -1 gives -32767 and -32768 does not occur. Half steps
  // move away from zero: 0.25 * 2 * 32767 = 16383.5 becomes 16384. NaN, as sample or as gain,
  // becomes silence.
  const Case cases[] = {{1.0f, 1.0f, 32767},   {-1.0f, 1.0f, -32767},      {2.0f, 1.0f, 32767},
                        {-5.0f, 1.0f, -32767}, {0.5f / 32767.0f, 1.0f, 1}, {-0.5f / 32767.0f, 1.0f, -1},
                        {nan, 1.0f, 0},        {0.25f, 2.0f, 16384},       {0.0f, 1.0f, 0},
                        {0.5f, nan, 0}};
  const auto path = (dir.path() / "a.wav").string();
  auto w = wav_create(path, 44100, 1);
  ASSERT_TRUE(w) << w.error().message();
  // The gain applies to a whole call, so each case is written on its own; in mono one sample is
  // one frame, which makes the frame count equal the number of cases.
  for (const Case& c : cases) ASSERT_TRUE(wav_write_samples(*w, &c.in, 1, c.gain));
  auto frames = wav_finish(std::move(*w));
  ASSERT_TRUE(frames) << frames.error().message();
  EXPECT_EQ(*frames, std::size(cases));
  const auto b = read_all(path);
  ASSERT_EQ(b.size(), 44 + 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sample(b, i), cases[i].out) << "case " << i;
  // A mono header: one channel, two bytes per frame.
  EXPECT_EQ(u16(b, 22), 1);
  EXPECT_EQ(u32(b, 24), 44100u);
  EXPECT_EQ(u32(b, 28), 88200u);
  EXPECT_EQ(u16(b, 32), 2);
}

TEST(WavMixdown, WritesTheWholeSequenceWithPatchedHeader) {
  test::ScratchDir dir;
  struct Case {
    core::Time end;
    bool with_clip;
    // Length times 48,000: a tenth of a second is 4800 frames, and a third is exactly 16,000.
    std::uint64_t frames;
  };
  // No end: no data; a sequence whose clip has no buffer still gets silence of its length.
  const Case cases[] = {
      {core::Time::ZERO, false, 0}, {core::Time::create(1, 10), true, 4800}, {core::Time::create(1, 3), true, 16000}};
  for (const Case& c : cases) {
    // Normalisation is on for the silent clip, so the zeros checked at the end also show that
    // silence is not turned into something else.
    auto seq = c.with_clip ? sequence_with_clip(c.end, true, -14.0f)
                           : core::Sequence::create("s", "S", core::RenderTarget::create_default());
    const auto path = (dir.path() / "m.wav").string();
    auto frames = write_mixdown_wav(seq, 48000, 2, {}, path);
    ASSERT_TRUE(frames) << frames.error().message();
    EXPECT_EQ(*frames, c.frames);
    const auto b = read_all(path);
    ASSERT_EQ(b.size(), 44 + 4 * c.frames);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own first 8 bytes: 44 + data - 8. For 4800 stereo frames that
    // is 19,200 + 36 = 19,236.
    EXPECT_EQ(u32(b, 4), 4 * c.frames + 36);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1);
    EXPECT_EQ(u16(b, 22), 2);
    EXPECT_EQ(u32(b, 28), 192000u);
    EXPECT_EQ(u16(b, 34), 16);
    EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
    EXPECT_EQ(u32(b, 40), 4 * c.frames);
    for (std::size_t i = 0; i < 2 * c.frames; ++i) ASSERT_EQ(sample(b, i), 0);
  }
}

TEST(WavMixdown, GainRuleTakesTheSmallerTermAndLeavesSilenceAlone) {
  struct Case {
    float integrated, peak, target, db;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The gain in dB is the smaller of target - loudness and -1 - peak. The first row has 6 and 2,
  // so the peak wins; the second has -3 and 2, so the loudness wins. At -70 LUFS or below the gain
  // stays 0 dB, and a NaN peak drops out, leaving the loudness term of 6.
  const Case cases[] = {{-20, -3, -14, 2}, {-20, -3, -23, -3}, {-70, -100, -14, 0},
                        {-80, -3, -14, 0}, {-20, nan, -14, 6}, {-20, -30, -14, 6}};
  for (const Case& c : cases) {
    audio::LoudnessReport r;
    r.integrated_lufs = c.integrated;
    r.true_peak_dbtp = c.peak;
    // The function returns a linear factor, turned back into dB here; a factor of 1 is 0 dB.
    EXPECT_NEAR(20.0f * std::log10(normalisation_gain(r, c.target)), c.db, 1e-4) << c.integrated << " " << c.target;
  }
}

TEST(WavMixdown, NormalisedMixMeasuresAtTheTarget) {
  test::ScratchDir dir;
  const audio::AudioBufferMap buffers{{"m1", sine(48000 * 4, 0.05)}};
  // From about -26 LUFS these targets need some 10 dB and 3 dB of gain. The tone's peak then stays
  // well under -1 dBTP, so the peak term does not hold the result below the target.
  for (const float target : {-16.0f, -23.0f}) {
    const auto seq = sequence_with_clip(core::Time::create(4, 1), true, target);
    const auto path = (dir.path() / "n.wav").string();
    auto frames = write_mixdown_wav(seq, 48000, 2, buffers, path);
    ASSERT_TRUE(frames) << frames.error().message();
    ASSERT_EQ(*frames, 4u * 48000u);
    const auto b = read_all(path);
    std::vector<std::int16_t> pcm(2 * *frames);
    std::memcpy(pcm.data(), b.data() + 44, pcm.size() * 2);
    audio::LoudnessMeter meter(48000, 2);
    meter.push_interleaved_i16(pcm);
    EXPECT_NEAR(std::move(meter).report().integrated_lufs, target, 0.5) << target;
  }
  // Without normalisation the level stays that of the source, far below -16.
  const auto plain = sequence_with_clip(core::Time::create(4, 1), false, -16.0f);
  const auto path = (dir.path() / "p.wav").string();
  ASSERT_TRUE(write_mixdown_wav(plain, 48000, 2, buffers, path));
  // Measures the sequence itself, not the file just written, for which success is enough. The
  // source's -26 LUFS explains the bound of -25.
  EXPECT_LT(measure_export_loudness(plain, 48000, 2, buffers).integrated_lufs, -25.0f);
}

TEST(WavMixdown, RefusesAMixTooLongForAWavBeforeRendering) {
  test::ScratchDir dir;
  const auto path = dir.path() / "long.wav";
  // 1,073,741,813 stereo frames are four bytes past the limit.
  const auto seq = sequence_with_clip(core::Time::create(1'073'741'813, 48000), false, -14.0f);
  // At 4 bytes a frame this is 4,294,967,252 bytes, while the limit is the largest 32-bit number
  // less the 44 header bytes, 4,294,967,251. The longest stereo mix that fits has 1,073,741,812
  // frames.
  auto r = write_mixdown_wav(seq, 48000, 2, {}, path.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "the mixed audio is 4294967252 bytes, past the 4294967251 a WAV file can address; export a shorter range");
  EXPECT_FALSE(std::filesystem::exists(path));  // refused before the file was made
}

TEST(WavMixdown, AnUncreatableFileIsAnIoError) {
  const auto seq = sequence_with_clip(core::Time::create(1, 1), false, -14.0f);
  auto r = write_mixdown_wav(seq, 48000, 2, {}, "/nonexistent-folder/x.wav");
  ASSERT_FALSE(r);
  // Only the part up to the colon is compared, leaving the wording of the reason after it open.
  EXPECT_NE(r.error().message().find("could not create /nonexistent-folder/x.wav: "), std::string::npos);
}

}  // namespace
}  // namespace quarn::encode

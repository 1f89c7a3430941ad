// One hour of noise through the analysis and the resampler, against figures the
// straightforward implementations gave for the same samples (kept here as digests).
// These are the paths that were rearranged for speed; any change in a single sample,
// bucket or float of the loudness report shows up here.

#include <bit>
#include <cstdint>
#include <fstream>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/audio/loudness.hpp"
#include "quarn/ingest/resample.hpp"
#include "quarn/ingest/waveform.hpp"
#include "quarn/platform/fnv.hpp"
#include "quarn/platform/mapped_file.hpp"
#include "test_support.hpp"

namespace ingest = quarn::ingest;
namespace platform = quarn::platform;
namespace audio = quarn::audio;

namespace {

// Noise whose level steps every few seconds, with stretches near silence, so that
// the gates, the range and every peak path have work to do.
std::vector<std::int16_t> hour_of_noise(std::uint32_t rate, std::size_t channels) {
  const std::size_t frames = static_cast<std::size_t>(rate) * 3600;
  std::vector<std::int16_t> s(frames * channels);
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t step = f / (static_cast<std::size_t>(rate) * 7);
    const int amp = (step % 5 == 4) ? 3 : 300 + static_cast<int>((step * 7919) % 32468);
    for (std::size_t c = 0; c < channels; ++c) {
      x ^= x >> 12;
      x ^= x << 25;
      x ^= x >> 27;
      const std::uint64_t r = x * 0x2545f4914f6cdd1dull;
      const int v = static_cast<int>(r >> 48) - 32768;  // -32768 .. 32767
      s[f * channels + c] = static_cast<std::int16_t>(static_cast<std::int64_t>(v) * amp / 32768);
    }
  }
  return s;
}

std::uint64_t digest(std::span<const std::int16_t> s) { return platform::fnv1a64(std::as_bytes(s)); }

std::uint64_t digest(const ingest::WaveformPeaks& p) {
  std::vector<std::byte> bytes;
  ingest::write_peaks(p, bytes);
  return platform::fnv1a64(bytes);
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

TEST(HourOfNoise, AnalysisMatchesThePreviousResults) {
  const auto stereo = hour_of_noise(48000, 2);
  const audio::LoudnessReport r = audio::measure_loudness(stereo.data(), stereo.size(), 48000, 2, 2);
  EXPECT_EQ(bits(r.duration_secs), 0x40ac200000000000ull);
  EXPECT_EQ(bits(r.integrated_lufs), 0xc0215901u);
  EXPECT_EQ(bits(r.true_peak_dbtp), 0x3ff1543eu);
  EXPECT_EQ(bits(r.sample_peak_dbfs), 0xb98af9f2u);
  EXPECT_EQ(bits(r.loudness_range_lu), 0x4179a949u);
  const auto peaks = ingest::build_waveform_peaks(stereo, stereo.size(), 48000, 2, stereo.size() / 2);
  EXPECT_EQ(digest(peaks), 0xda86f8457ccad303ull);
}

// The meter's other roads: mono (the scalar chain), float stereo pushed in the
// export's 4,096-frame blocks, and six channels at 44.1 kHz (index weights and other
// window lengths).
TEST(HourOfNoise, LoudnessOfOtherLayoutsMatchesThePreviousResults) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::size_t channels;
    std::uint32_t seconds;
    bool as_float;
    std::uint64_t duration, integrated, true_peak, sample_peak, range;
  };
  const Case cases[] = {
      {"mono", 48000, 1, 3600, false, 0x40ac200000000000ull, 0xc0214ee1u, 0x3fe8b573u, 0xb98af9f2u, 0x4179f5a0u},
      {"float stereo", 48000, 2, 3600, true, 0x40ac200000000000ull, 0xc0215901u, 0x3ff1543eu, 0xb98af9f2u, 0x4179a949u},
      {"six channels", 44100, 6, 600, false, 0x4082c00000000000ull, 0x402fc56eu, 0x3fed18c0u, 0xb98af9f2u, 0x41881b53u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto samples = hour_of_noise(c.rate, c.channels);
    samples.resize(static_cast<std::size_t>(c.rate) * c.seconds * c.channels);
    audio::LoudnessReport r;
    if (c.as_float) {
      std::vector<float> f(samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i) f[i] = static_cast<float>(samples[i]) / 32768.0f;
      audio::LoudnessMeter meter(c.rate, c.channels);
      const std::size_t block = 4096 * c.channels;
      for (std::size_t at = 0; at < f.size(); at += block)
        meter.push_interleaved(f.data() + at, std::min(block, f.size() - at));
      r = std::move(meter).report();
    } else {
      r = audio::measure_loudness(samples.data(), samples.size(), c.rate, c.channels, 2);
    }
    EXPECT_EQ(bits(r.duration_secs), c.duration);
    EXPECT_EQ(bits(r.integrated_lufs), c.integrated);
    EXPECT_EQ(bits(r.true_peak_dbtp), c.true_peak);
    EXPECT_EQ(bits(r.sample_peak_dbfs), c.sample_peak);
    EXPECT_EQ(bits(r.loudness_range_lu), c.range);
  }
}

// The ingest analysis reads a mapped cache file in pieces, giving pages back behind
// it; its figures are those of the whole-buffer functions pinned above. Mono shows the
// loudness as heard in stereo, and its odd length a last bucket of fewer frames.
TEST(HourOfNoise, AnalysisOfAMappedFileMatchesTheWholeBufferFunctions) {
  const std::filesystem::path dir = ingest::testing::scratch_dir("hour-mapped");
  const std::filesystem::path source = dir / "source.wav";
  ingest::testing::write_bytes(source, "stands in for the source the cache key is made of");
  for (const std::size_t channels : {2u, 1u}) {
    SCOPED_TRACE(::testing::Message() << channels << " channels");
    auto samples = hour_of_noise(48000, channels);
    if (channels == 1) samples.resize(samples.size() - 1001);
    const std::filesystem::path pcm_file = dir / "pcm.raw";
    {
      std::ofstream out(pcm_file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    auto map = platform::MappedFile::open(pcm_file);
    ASSERT_TRUE(map) << map.error().message();
    const std::uint64_t bytes = map->size();
    const auto pcm = audio::AudioBuffer::from_map(std::move(*map), bytes, channels);
    const std::filesystem::path root = dir / ("cache-" + std::to_string(channels));
    const ingest::SourceAnalysis a = ingest::load_or_build_analysis(source, pcm, root);

    const auto r = audio::measure_loudness(samples.data(), samples.size(), 48000, channels, 2);
    ASSERT_TRUE(a.loudness_lufs);
    EXPECT_EQ(bits(*a.loudness_lufs), bits(r.integrated_lufs));
    const auto frames = samples.size() / channels;
    const auto peaks =
        ingest::build_waveform_peaks(samples, samples.size(), 48000, static_cast<std::uint32_t>(channels), frames);
    EXPECT_EQ(digest(a.peaks), digest(peaks));
    if (channels == 2) {
      EXPECT_EQ(digest(a.peaks), 0xda86f8457ccad303ull);
    }
    // The samples read after their pages were given back are the file's.
    EXPECT_EQ(digest(pcm.samples()), digest(samples));
  }
}

TEST(HourOfNoise, ResamplingMatchesThePreviousResults) {
  struct Case {
    std::size_t channels;
    std::uint32_t target_rate;
    std::size_t samples;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {1, 48000, 172800000, 0x86fb60a747734dd3ull},
      {1, 16000, 57600000, 0x0eb9704b2c43c425ull},
      {2, 48000, 345600000, 0x2ab29f8b6de98877ull},
      {2, 16000, 115200000, 0xeb38ad04bb806cd0ull},
  };
  for (std::size_t channels : {1u, 2u}) {
    const auto in = hour_of_noise(44100, channels);
    for (const Case& c : cases) {
      if (c.channels != channels) continue;
      SCOPED_TRACE(::testing::Message() << channels << " channels to " << c.target_rate << " Hz");
      const auto out = ingest::resample_windowed_sinc(in, channels, 44100, c.target_rate);
      EXPECT_EQ(out.size(), c.samples);
      EXPECT_EQ(digest(out), c.digest);
    }
  }
}

/*
 * Turns media made by ffmpeg into pairs of a 48 kHz sample file and a JSON header through
 * load_or_build_pcm_cache, and checks the buffers that come back. References come from ffmpeg's
 * own decode of the same source, compared exactly where no resampling is involved. Other tests
 * damage the source or one half of a pair and then load again, telling reuse from rebuilding by
 * the samples, the header text or the inode. The media folder is shared between tests while the
 * cache root is named after the running test, so a test that alters its source must work on a
 * copy. The last test decodes from memory without a cache.
 */
#include "quarn/ingest/pcm_cache.hpp"

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarn/ingest/cache_key.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace audio = quarn::audio;
using namespace quarn::ingest;
using namespace quarn::ingest::testing;

namespace {

// Media made by the ffmpeg program on first use, once per test process.
class PcmCache : public ::testing::Test {
 protected:
  // Empty until media_file first runs, then shared by the whole fixture, so the files in it must
  // stay as they were made.
  static inline fs::path dir;

  static std::string sine(const char* freq, const char* rate, const char* secs) {
    return std::string("sine=frequency=") + freq + ":sample_rate=" + rate + ":duration=" + secs;
  }

  // A name with no branch here makes nothing and reports nothing. The missing.wav case relies on
  // that to get the path of a file that doesn't exist.
  static void make(const std::string& name) {
    const std::string out = (dir / name).string();
    if (name == "stereo48.wav") {
      // The two sides carry different tones, so swapped or mixed channels would show in the
      // comparison with the reference.
      run_ffmpeg({"-f", "lavfi", "-i", sine("440", "48000", "1.5"), "-f", "lavfi", "-i", sine("660", "48000", "1.5"),
                  "-filter_complex", "[0:a][1:a]join=inputs=2:channel_layout=stereo", "-c:a", "pcm_s16le", out});
    } else if (name == "mono48.wav") {
      run_ffmpeg({"-f", "lavfi", "-i", sine("440", "48000", "1"), "-c:a", "pcm_s16le", out});
    } else if (name == "mono44.wav") {
      run_ffmpeg({"-f", "lavfi", "-i", sine("1000", "44100", "1"), "-c:a", "pcm_s16le", out});
    } else if (name == "mono44.mp3") {
      run_ffmpeg({"-f", "lavfi", "-i", sine("1000", "44100", "1"), "-c:a", "libmp3lame", "-b:a", "128k", out});
    } else if (name == "stereo44.m4a") {
      run_ffmpeg({"-f", "lavfi", "-i", sine("500", "44100", "1"), "-ac", "2", "-c:a", "aac", out});
    } else if (name == "surround.wav") {
      // A different signal on every channel.
      run_ffmpeg({"-f", "lavfi", "-i",
                  "aevalsrc=0.1*sin(2*PI*300*t)|0.2*sin(2*PI*400*t)|0.3*sin(2*PI*500*t)|0.4*sin(2*PI*60*t)|"
                  "0.5*sin(2*PI*700*t)|0.6*sin(2*PI*800*t):s=48000:d=1:c=5.1",
                  "-c:a", "pcm_s16le", out});
    } else if (name == "video_only.mp4") {
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v", "libx264", out});
    } else if (name == "truncated.wav") {
      // Cut in the middle of the data.
      const std::string whole = read_bytes(media_file("stereo48.wav"));
      // The whole file holds 72,000 frames of 4 bytes, so the half that is kept has about 36,000
      // frames. The truncation test's lower bound of 30,000 rests on this.
      write_bytes(dir / name, whole.substr(0, whole.size() / 2 + 1));
    } else if (name == "changing.mp3") {
      // One stream whose rate and channel count change part-way.
      run_ffmpeg({"-f", "lavfi", "-i", sine("440", "48000", "1"), "-ac", "2", "-c:a", "libmp3lame",
                  (dir / "part_a.mp3").string()});
      // Without "-ac" the sine source stays mono, so this part differs from part_a in channel
      // count as well as in rate.
      run_ffmpeg({"-f", "lavfi", "-i", sine("440", "44100", "1"), "-c:a", "libmp3lame", (dir / "part_b.mp3").string()});
      // MP3 frames carry their own headers with rate and channel mode, so joined files read as one
      // stream whose format changes at the seam.
      write_bytes(dir / name, read_bytes(dir / "part_a.mp3") + read_bytes(dir / "part_b.mp3"));
    } else if (name == "garbage.bin") {
      write_bytes(dir / name, std::string(4096, '\x5a'));
    }
  }

  // May be called from make, as truncated.wav is cut from stereo48.wav. The inner call asks for
  // another name, so the recursion ends.
  static fs::path media_file(const std::string& name) {
    if (dir.empty()) dir = scratch_dir("pcm-media");
    if (!fs::exists(dir / name)) make(name);
    return dir / name;
  }

  // Built with the fixture object, when the running test is already known, so pairs made by one
  // test aren't found by another under the same source.
  fs::path root_ =
      scratch_dir(std::string("pcm-root-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());

  // Copies the samples out, so that they can still be compared after the cache file has been cut,
  // removed or replaced.
  std::vector<std::int16_t> samples_of(const audio::AudioBuffer& b) { return {b.samples().begin(), b.samples().end()}; }
  // The key is worked out from the source at the time of the call, so the source must exist, and a
  // test that rewrites it has to restore what the key depends on before asking again.
  fs::path sample_file(const fs::path& src) { return root_ / (cache_entry_base(src, root_).value().key + ".pcm"); }
  fs::path header_file(const fs::path& src) { return root_ / (cache_entry_base(src, root_).value().key + ".pcm.json"); }
};

// Largest difference over the common length, leaving out skip samples (not frames) at both ends.
// When the shorter input has no more than 2 * skip samples nothing is compared and the result is
// 0, so callers must check the lengths separately.
double max_abs_diff(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::size_t skip) {
  double worst = 0;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = skip; i + skip < n; ++i) worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
  return worst;
}

TEST_F(PcmCache, FortyEightKilohertzIsCopiedSampleForSample) {
  for (const char* name : {"stereo48.wav", "mono48.wav"}) {
    const fs::path src = media_file(name);
    auto buffer = load_or_build_pcm_cache(src, root_);
    ASSERT_TRUE(buffer) << buffer.error().message();
    const bool stereo = std::string(name).starts_with("stereo");
    EXPECT_EQ(buffer->channels(), stereo ? 2u : 1u);
    // Holds even for the load that has just built the pair: the buffer is a view of the cache
    // file, not the decoder's memory.
    EXPECT_TRUE(buffer->is_mapped());
    // The reference file lies in the cache root too, but its name has no ".part-" in it, so the
    // scan below passes over it.
    const auto reference = ffmpeg_decode(src, root_ / "ref.raw", {"-ar", "48000", "-ac", stereo ? "2" : "1"});
    EXPECT_EQ(samples_of(*buffer), reference) << name;
    // No part file is left behind.
    for (const auto& e : fs::directory_iterator(root_))
      EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
  }
  // 1.5 s at 48,000 Hz is 72,000 frames, times 2 channels is 144,000 samples, times 2 bytes is
  // 288,000. The text is compared byte for byte, so key order, indentation and the absent final
  // newline are all pinned.
  EXPECT_EQ(read_bytes(header_file(media_file("stereo48.wav"))),
            "{\n  \"sample_rate\": 48000,\n  \"channels\": 2,\n  \"total_frames\": 72000,\n"
            "  \"total_samples\": 144000,\n  \"byte_size\": 288000\n}");
}

TEST_F(PcmCache, OtherRatesAreResampledCloseToFfmpegsOwnDecode) {
  // The two resamplers differ (ours a 64-tap Blackman-windowed sinc that truncates
  // toward zero, swresample's own filter that rounds), but both pass these tones far
  // below their cut-offs with ripple under one part in 10^4, so away from the first and
  // last 64 frames (where the filters see different padding) the samples agree within
  // 8 LSB; observed are 1 to 2.
  struct Case {
    const char* name;
    std::uint32_t channels;
    // Zero leaves the exact frame count unchecked. It is used for the MP3 and AAC sources, where
    // encoder padding can change the decoded length.
    std::uint64_t source_frames;
    double tolerance;
  };
  for (const Case c : {Case{"mono44.wav", 1, 44100, 8}, Case{"mono44.mp3", 1, 0, 8}, Case{"stereo44.m4a", 2, 0, 8}}) {
    const fs::path src = media_file(c.name);
    auto buffer = load_or_build_pcm_cache(src, root_);
    ASSERT_TRUE(buffer) << buffer.error().message();
    auto header = audio::read_pcm_header_file(header_file(src));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sample_rate, 48000u);
    EXPECT_EQ(header->channels, c.channels);
    if (c.source_frames) {
      // Multiplying before dividing keeps the integer arithmetic exact: 48000 * 44100 / 44100 is
      // 48,000 frames.
      EXPECT_EQ(header->total_frames, 48000 * c.source_frames / 44100);
    }
    const auto reference = ffmpeg_decode(src, root_ / "ref.raw", {"-ar", "48000", "-ac", std::to_string(c.channels)});
    const auto ours = samples_of(*buffer);
    // Lengths may differ by the resamplers' rounding of the final frame.
    EXPECT_NEAR(double(ours.size()), double(reference.size()), 4.0 * c.channels) << c.name;
    // The margin of 64 frames is turned into samples here, so stereo skips 128 at either end.
    EXPECT_LT(max_abs_diff(ours, reference, 64 * c.channels), c.tolerance) << c.name;
  }
}

TEST_F(PcmCache, SurroundFoldsToStereo) {
  const fs::path src = media_file("surround.wav");
  auto buffer = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(buffer) << buffer.error().message();
  EXPECT_EQ(buffer->channels(), 2u);
  // The six channels as ffmpeg decodes them, folded by the rule: centre at -3 dB,
  // low-frequency and surround channels dropped.
  const auto six = ffmpeg_decode(src, root_ / "six.raw", {});
  // The loop below reads six values for each of 48,000 frames, so a shorter decode has to stop the
  // test here.
  ASSERT_EQ(six.size(), 6u * 48000u);
  std::vector<std::int16_t> expected;
  for (std::size_t f = 0; f < 48000; ++f) {
    // Index 2 is the centre channel and 0 and 1 are the front pair; indices 3 to 5 are left out of
    // the fold.
    const float c = float(six[6 * f + 2]) * 0.70710677f;
    // The factor is 1 / (1 + 0.70710677), so a full-scale front plus a full-scale centre still
    // fits in 16 bits. A front of 1000 with a centre of 2000 gives (1000 + 1414.2) * 0.5857864,
    // cut to 1414. The comparison is exact, so the float type and the truncating cast matter.
    expected.push_back(static_cast<std::int16_t>((float(six[6 * f]) + c) * 0.5857864f));
    expected.push_back(static_cast<std::int16_t>((float(six[6 * f + 1]) + c) * 0.5857864f));
  }
  EXPECT_EQ(samples_of(*buffer), expected);
}

TEST_F(PcmCache, TruncatedFileKeepsWhatDecoded) {
  const fs::path src = media_file("truncated.wav");
  auto buffer = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(buffer) << buffer.error().message();
  EXPECT_EQ(samples_of(*buffer), ffmpeg_decode(src, root_ / "ref.raw", {"-ar", "48000", "-ac", "2"}));
  // Matching the reference alone would also hold if both decodes gave up early, hence the lower
  // bound.
  EXPECT_GT(buffer->frames(), 30000u);
}

TEST_F(PcmCache, LaterBuffersOfAnotherFormatAreConvertedNotAppendedRaw) {
  // 1 s of 48 kHz stereo, then 1 s of 44.1 kHz mono in the same stream: the second part
  // must become 48,000 stereo frames too.
  auto buffer = load_or_build_pcm_cache(media_file("changing.mp3"), root_);
  ASSERT_TRUE(buffer) << buffer.error().message();
  // The first part settles the channel count for the whole pair.
  EXPECT_EQ(buffer->channels(), 2u);
  // The slack is three MP3 frames of 1152, for encoder padding. Mono samples appended raw would
  // add only about 22,050 stereo frames, some 70,000 in all, far outside it.
  EXPECT_NEAR(double(buffer->frames()), 96000.0, 3 * 1152.0);
  // The tail is a 440 Hz tone on both channels, not mono samples read as stereo pairs.
  const auto s = buffer->samples();
  // An index into interleaved samples, 5000 frames before the end and so well inside the second
  // part. Being even, it makes s[i] the left and s[i + 1] the right sample of one frame; 1000
  // frames are compared.
  const std::size_t at = 2 * (buffer->frames() - 5000);
  for (std::size_t i = at; i < at + 2000; i += 2) EXPECT_EQ(s[i], s[i + 1]) << i;
}

TEST_F(PcmCache, SecondLoadReusesWithoutDecoding) {
  // A private copy, because this test overwrites its source and the shared media must stay intact.
  const fs::path src = scratch_dir("pcm-reuse") / "tone.wav";
  fs::copy_file(media_file("mono48.wav"), src);
  auto first = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(first);
  const auto expected = samples_of(*first);
  struct stat before {};
  ASSERT_EQ(::stat(sample_file(src).c_str(), &before), 0);

  // Spoil the source but keep its length and time: a decode now would fail, so a
  // success proves the pair was reused.
  struct stat st {};
  // Read before the overwrite, since writing moves the modification time.
  ASSERT_EQ(::stat(src.c_str(), &st), 0);
  write_bytes(src, std::string(static_cast<std::size_t>(st.st_size), '\0'));
  // utimensat takes the access time first and the modification time second. Both are put back to
  // the nanosecond.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);

  auto second = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(samples_of(*second), expected);
  struct stat after {};
  ASSERT_EQ(::stat(sample_file(src).c_str(), &after), 0);
  // A rebuild puts a new file in place of the old one, so an unchanged inode shows that the sample
  // file wasn't written again.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(PcmCache, InvalidPairsAreRebuilt) {
  const fs::path src = media_file("mono48.wav");
  auto first = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(first);
  const auto expected = samples_of(*first);
  // Kept as text both to check the rebuilt header and to make the variant with a repeated key.
  const std::string good_header = read_bytes(header_file(src));

  struct Spoil {
    const char* what;
    std::function<void()> apply;
  };
  // Each case should fail for its own reason. The 6-channel header claims 8000 frames, so its
  // 48,000 samples and 96,000 bytes still agree with the real mono file, leaving the channel count
  // as the fault. Dropping the opening brace of the good header and putting "channels" in front
  // gives that key twice with the same value. One byte short leaves 95,999 bytes against the
  // header's 96,000.
  const Spoil spoils[] = {
      {"44100 Hz header", [&] { write_bytes(header_file(src), PcmCacheHeader::create(44100, 1, 48000).to_json()); }},
      {"6-channel header", [&] { write_bytes(header_file(src), PcmCacheHeader::create(48000, 6, 8000).to_json()); }},
      {"malformed header", [&] { write_bytes(header_file(src), "{\"sample_rate\": 48000"); }},
      {"header missing a key", [&] { write_bytes(header_file(src), "{\"sample_rate\": 48000, \"channels\": 1}"); }},
      {"header with a repeated key",
       [&] { write_bytes(header_file(src), "{\"channels\": 1, " + good_header.substr(1)); }},
      {"sample file one byte short", [&] { fs::resize_file(sample_file(src), fs::file_size(sample_file(src)) - 1); }},
      {"sample file missing", [&] { fs::remove(sample_file(src)); }},
  };
  // The rebuild at the end of one round supplies the good pair that the next round spoils, so the
  // order of damage and load matters.
  for (const Spoil& s : spoils) {
    s.apply();
    auto again = load_or_build_pcm_cache(src, root_);
    ASSERT_TRUE(again) << s.what << ": " << again.error().message();
    EXPECT_EQ(samples_of(*again), expected) << s.what;
    EXPECT_EQ(read_bytes(header_file(src)), good_header) << s.what;
  }
}

TEST_F(PcmCache, HeldBufferSurvivesTruncationAndRebuild) {
  const fs::path src = media_file("stereo48.wav");
  auto held = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(held);
  const auto expected = samples_of(*held);
  // Another program cuts the cache file short; our buffer must not fault, and the next
  // load rebuilds the pair beside it rather than into it.
  const int fd = ::open(sample_file(src).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 1000), 0);
  ::close(fd);
  // On a plain shared mapping, touching a page wholly past the new end of the file raises SIGBUS.
  // Comparing all samples shows that the values survive as well.
  EXPECT_EQ(samples_of(*held), expected);
  auto again = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(samples_of(*again), expected);
  EXPECT_EQ(fs::file_size(sample_file(src)), expected.size() * 2);
  // Checked again after the rebuild, as putting a new file under the same name must not disturb a
  // buffer that is still held.
  EXPECT_EQ(samples_of(*held), expected);
}

TEST_F(PcmCache, ArrayFormHeaderIsReused) {
  const fs::path src = media_file("mono48.wav");
  auto first = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(first);
  // Written by position in the order of the object form's keys; for this one-second mono source
  // that is [48000, 1, 48000, 48000, 96000].
  const auto h = PcmCacheHeader::create(48000, 1, first->frames());
  write_bytes(header_file(src), fmt::format("[{}, {}, {}, {}, {}]", h.sample_rate, h.channels, h.total_frames,
                                            h.total_samples, h.byte_size));
  struct stat before {};
  ASSERT_EQ(::stat(sample_file(src).c_str(), &before), 0);
  auto second = load_or_build_pcm_cache(src, root_);
  ASSERT_TRUE(second);
  EXPECT_EQ(samples_of(*second), samples_of(*first));
  struct stat after {};
  ASSERT_EQ(::stat(sample_file(src).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(PcmCache, ErrorsWithTheirTexts) {
  const fs::path video = media_file("video_only.mp4");
  auto no_audio = load_or_build_pcm_cache(video, root_);
  ASSERT_FALSE(no_audio);
  // The message ends with the full path of the source, so the expected text is put together from
  // it.
  EXPECT_EQ(no_audio.error().message(), "Audio decode failed: No audio track found in file: " + video.string());

  auto missing = load_or_build_pcm_cache(media_file("missing.wav"), root_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  auto garbage = load_or_build_pcm_cache(media_file("garbage.bin"), root_);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().message(),
            "Audio decode failed: FFmpeg decode error: Invalid data found when processing input");

  // The media folder itself serves as the source here. Like the missing file, it gives the
  // system's text without the "Audio decode failed" prefix.
  auto folder = load_or_build_pcm_cache(media_file("garbage.bin").parent_path(), root_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "Is a directory");

  const AudioDecodeError io{AudioDecodeError::Kind::Io, "disk full"};
  EXPECT_EQ(io.message(), "I/O error: disk full");
  EXPECT_EQ(io.cause()->message(), "disk full");
  // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
  EXPECT_EQ((AudioDecodeError{AudioDecodeError::Kind::Json, "x"}.message()), "JSON error: x");
  EXPECT_FALSE((AudioDecodeError{AudioDecodeError::Kind::NoAudioTrack, "p"}.cause()));
}

TEST_F(PcmCache, ASourceThatDecodesToNothingIsRefused) {
  // A WAV header with an empty data chunk.
  const fs::path src = scratch_dir("pcm-empty") / "empty.wav";
  // A length of zero still writes a valid WAV with an audio track, so this takes a different path
  // from the source without audio and ends in a different message.
  run_ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "0", "-c:a", "pcm_s16le", src.string()});
  auto r = load_or_build_pcm_cache(src, root_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "expected 48000Hz mono or stereo PCM, ingest produced 0Hz 1-channel");
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(PcmCache, ConcurrentBuildersOfOneKeyDoNotCollide) {
  const fs::path src = media_file("mono44.wav");
  // One slot per thread, sized before the threads start, so they write to separate elements and
  // need no lock.
  std::vector<std::vector<std::int16_t>> results(4);
  std::vector<std::string> errors(4);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        // The threads just record their outcome; the checks wait until all have finished.
        auto b = load_or_build_pcm_cache(src, root_);
        if (b)
          results[i] = samples_of(*b);
        else
          errors[i] = b.error().message();
      });
    // Joining makes the results ready to read and must come before the vector goes away, since
    // destroying a joinable thread ends the program.
    for (auto& t : threads) t.join();
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(results[i], results[0]);
  }
  // Four empty results would also be equal to one another, so the length is pinned: 44,100 source
  // frames become 48,000.
  EXPECT_EQ(results[0].size(), 48000u);
}

TEST(DecodeAudioBytes, FlacInMemory) {
  const fs::path dir = scratch_dir("pcm-bytes");
  run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-c:a", "flac",
              (dir / "s.flac").string()});
  const std::string bytes = read_bytes(dir / "s.flac");
  auto r = decode_audio_bytes(std::as_bytes(std::span(bytes)), "flac");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->header, PcmCacheHeader::create(48000, 1, 24000));
  // FLAC is lossless and already at 48 kHz, so the samples must match exactly, and ffmpeg is given
  // no rate or channel options.
  EXPECT_EQ(r->samples, ffmpeg_decode(dir / "s.flac", dir / "ref.raw", {}));
  const std::string junk(100, 'x');
  auto bad = decode_audio_bytes(std::as_bytes(std::span(junk)), "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, AudioDecodeError::Kind::Decode);
}

}  // namespace

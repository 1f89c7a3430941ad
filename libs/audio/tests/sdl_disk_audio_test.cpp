// SDL audio on the disk driver: the callback thread's samples land in a file.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kDeviceRate = 48000;
constexpr double kFreq = 1000.0;

struct SineState {
  // Atomic because SDL runs the callback on its own thread while the test polls the count.
  std::atomic<long> frames{0};
};

void fill_sine(void* user, Uint8* stream, int len) {
  auto* st = static_cast<SineState*>(user);
  auto* out = reinterpret_cast<float*>(stream);
  // len is in bytes and a stereo float frame takes 8, so a 4096-byte buffer is 512 frames.
  const int frames = len / static_cast<int>(2 * sizeof(float));
  // Carrying on from the stored frame keeps the sine's phase unbroken from one buffer to the next.
  // Relaxed order is enough, as no other data is handed over through the counter.
  long n = st->frames.load(std::memory_order_relaxed);
  for (int i = 0; i < frames; ++i, ++n) {
    const float v = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * kFreq * static_cast<double>(n) / kDeviceRate));
    out[2 * i] = v;
    out[2 * i + 1] = v;
  }
  st->frames.store(n, std::memory_order_relaxed);
}

}  // namespace

TEST(SdlDiskAudio, CallbackSineReachesFile) {
  const quarn::test::ScratchDir dir("audio-proof");
  const fs::path out = dir / "sine.raw";
  quarn::test::ScopedEnv env;
  // These must be set before SDL starts its audio subsystem, which picks the driver from the
  // environment at that point.
  env.set("SDL_AUDIODRIVER", "disk").set("SDL_DISKAUDIOFILE", out.string()).set("SDL_DISKAUDIODELAY", "0");

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  SineState state;
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = fill_sine;
  want.userdata = &state;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  ASSERT_NE(dev, 0u) << SDL_GetError();
  EXPECT_EQ(have.freq, kDeviceRate);
  EXPECT_EQ(have.channels, 2);
  EXPECT_EQ(have.format, AUDIO_F32SYS);
  // SDL opens devices paused; the callback is not asked for sound until this call.
  SDL_PauseAudioDevice(dev, 0);
  // Waits at most 200 * 10 ms, about 2 s, for 12000 frames.
  for (int i = 0; i < 200 && state.frames.load() < kDeviceRate / 4; ++i) SDL_Delay(10);
  // Closing stops the callback thread and finishes the file, so the frame count is final and the
  // file can be read.
  SDL_CloseAudioDevice(dev);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  ASSERT_GE(state.frames.load(), kDeviceRate / 4);

  // Opening at the end makes tellg() return the file size.
  std::ifstream in2(out, std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<size_t>(in2.tellg());
  ASSERT_GE(bytes, static_cast<size_t>(kDeviceRate / 8) * 2 * sizeof(float));
  std::vector<float> data(bytes / sizeof(float));
  in2.seekg(0);
  in2.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(float)));
  // SDL writes whole buffers of silence while the device is still paused, before
  // the first callback: the sine starts after them.
  const std::size_t block = std::size_t{have.samples} * 2;
  // Only whole silent blocks are skipped. The sine's own first sample is exactly 0, so a search
  // for the first non-zero sample would start a frame late.
  std::size_t start = 0;
  while (start + block <= data.size() &&
         std::all_of(data.begin() + static_cast<std::ptrdiff_t>(start),
                     data.begin() + static_cast<std::ptrdiff_t>(start + block), [](float x) { return x == 0.0f; }))
    start += block;
  ASSERT_GE(data.size() - start, static_cast<size_t>(kDeviceRate / 8) * 2) << "too little after the silence";
  // Frame n of the file is compared with frame n of the callback, which works only because start
  // sits on the callback's first frame.
  for (size_t n = 0; n < static_cast<size_t>(kDeviceRate / 8); ++n) {
    const float expect = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * kFreq * static_cast<double>(n) / kDeviceRate));
    ASSERT_NEAR(data[start + 2 * n], expect, 1e-6) << "frame " << n;
    ASSERT_EQ(data[start + 2 * n], data[start + 2 * n + 1]) << "frame " << n;
  }
}

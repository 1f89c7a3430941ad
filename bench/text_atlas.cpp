// Every printable ASCII glyph of every built-in font generated at 64 pixels per em
// with a 32-pixel range (shape, three-channel field with error correction and true
// distance field, as the atlas asks for them), against FreeType's own SDF renderer
// at the same size and a spread of 16 in the same run. FreeType makes one channel
// without edge colouring or error correction, so it bounds what a plain field costs.
// Reported per glyph: the median and the 99th percentile, in milliseconds.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <quarn/assets/font_catalogue.hpp>
#include <quarn/assets/font_face.hpp>
#include <quarn/render/text/face_glyphs.hpp>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<quarn::assets::FontFace> faces() {
  std::vector<quarn::assets::FontFace> out;
  for (const auto& font : quarn::assets::packaged_font_catalogue()) {
    quarn::assets::FontSource source{
        quarn::assets::FontRef::parse("quarn:" + std::string(font.id)), font.weight, font.data, {}};
    out.push_back(*quarn::assets::parse_font_face(source));
  }
  return out;
}

void report(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["glyphs"] = double(ms.size());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_GlyphFields(benchmark::State& state) {
  auto all = faces();
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (const auto& face : all) {
      quarn::render::text::FaceGlyphs glyphs(face);
      for (char32_t ch = 0x21; ch < 0x7F; ++ch) {
        const auto start = Clock::now();
        auto bitmap = glyphs.build_shape(ch);
        if (!bitmap) continue;
        glyphs.generate_fields(*bitmap);
        benchmark::DoNotOptimize(bitmap->msdf.data());
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
  }
  report(state, std::move(ms));
}
BENCHMARK(BM_GlyphFields)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FreeTypeSdfReference(benchmark::State& state) {
  auto all = faces();
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (const auto& face : all) {
      FT_Face f = face.face();
      FT_Int spread = 16;
      FT_Property_Set(f->glyph->library, "sdf", "spread", &spread);
      FT_Set_Pixel_Sizes(f, 0, 64);
      for (char32_t ch = 0x21; ch < 0x7F; ++ch) {
        const FT_UInt index = FT_Get_Char_Index(f, ch);
        if (index == 0) continue;
        const auto start = Clock::now();
        if (FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_SDF) != 0) continue;
        benchmark::DoNotOptimize(f->glyph->bitmap.buffer);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
  }
  report(state, std::move(ms));
}
BENCHMARK(BM_FreeTypeSdfReference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

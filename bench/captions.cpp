// Rebuilding a sequence's caption pages, as every committed edit (and every frame of a
// drag) does: 30,000 transcript words on 4 audio tracks with 1,000 corrections, with
// the corrections found through the index on their time, against the same rebuild
// that scans the whole edit list for every word (the reference, same run).
//
// Layout: 4 sources of 7,500 words (0.3 s each, a 0.1 s pause, a full stop every
// 7th word), each played whole by one clip on its own audio track; 250 corrections per
// source, at word starts spread over it, plus a few that match no word.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quarn/core/captions/pages.hpp"
#include "quarn/core/captions/sequence_pages.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "transcript_edit_scan.hpp"

namespace {

using namespace quarn::core;

constexpr int kTracks = 4;
constexpr int kWordsPerSource = 7'500;
constexpr int kEditsPerSource = 250;

struct Doc {
  Project project = Project::create();
  std::map<std::string, Transcript> transcripts;
};

Doc make_doc() {
  Doc d;
  Sequence& seq = d.project.sequences[0];
  for (int t = 0; t < kTracks; ++t) append_lane(seq);
  for (int s = 0; s < kTracks; ++s) {
    const std::string id = "m" + std::to_string(s);
    Transcript tr{"en", "tiny", {}};
    for (int w = 0; w < kWordsPerSource; ++w) {
      std::string text = "word" + std::to_string(w % 97);
      if (w % 7 == 6) text += '.';
      tr.words.push_back(Word{std::move(text), TimeRange{Time::create(4 * w, 10), Time{3, 10}}, 0.9f, false});
    }
    MediaItem item;
    item.id = id;
    item.duration = Time::create(4 * kWordsPerSource, 10);
    for (int e = 0; e < kEditsPerSource; ++e) {
      const Time at = tr.words[static_cast<std::size_t>(e * (kWordsPerSource / kEditsPerSource))].range.start;
      if (e % 50 == 49) {
        item.transcript_edits.push_back(TranscriptEdit{TranscriptEdit::Drop{Time{at.num * 2 + 1, at.den * 2}}});
      } else if (e % 3 == 0) {
        item.transcript_edits.push_back(TranscriptEdit{TranscriptEdit::Merge{at, 2}});
      } else {
        item.transcript_edits.push_back(TranscriptEdit{TranscriptEdit::Reword{at, "fixed"}});
      }
    }
    d.project.media_bin.insert(item);
    d.transcripts[id] = std::move(tr);
    seq.tracks[static_cast<std::size_t>(2 * s + 1)].clips.mut().push_back(
        Clip::create("c" + std::to_string(s), id, Time::ZERO, item.duration, Time::ZERO));
  }
  seq.captions.enabled = true;
  return d;
}

const Doc& doc() {
  static const Doc d = make_doc();
  return d;
}

// The rebuild with the literal scan: the same steps as build_sequence_caption_pages.
CaptionPageSet rebuild_by_scan(const Sequence& seq, const Doc& d) {
  std::vector<CaptionPage> pages;
  std::vector<TranscriptEdit> unmatched;
  for (const Track& track : seq.tracks) {
    if (track.kind != TrackKind::Audio || track.muted) continue;
    std::vector<CaptionWord> words;
    for (const Clip& clip : track.clips) {
      const MediaContent* m = clip.media();
      const auto t = d.transcripts.find(m->source_id);
      if (t == d.transcripts.end()) continue;
      const TimeRange source{m->src_in, m->src_out - m->src_in};
      std::vector<Word> played;
      for (const Word& w : t->second.words)
        if (w.range.start < source.end() && source.start < w.range.end()) played.push_back(w);
      AppliedTranscriptEdits applied =
          reference::apply_transcript_edits_by_scan(played, d.project.media_bin.get(m->source_id)->transcript_edits);
      for (TranscriptEdit& e : applied.unused)
        if (std::ranges::find(unmatched, e) == unmatched.end()) unmatched.push_back(std::move(e));
      for (const Word& w : applied.words)
        if (auto range = map_word_to_timeline(clip, w.range, source))
          words.push_back(CaptionWord{w.text, m->source_id, *range, w.range.start, w.confidence});
    }
    std::ranges::stable_sort(words,
                             [](const CaptionWord& a, const CaptionWord& b) { return a.range.start < b.range.start; });
    for (CaptionPage& p : build_caption_pages(words, seq.captions.layout)) pages.push_back(std::move(p));
  }
  return CaptionPageSet::from_pages(std::move(pages), std::move(unmatched), seq.captions.style, seq.captions.enabled);
}

void BM_RebuildPagesIndexedEdits(benchmark::State& state) {
  const Doc& d = doc();
  const Sequence& seq = d.project.sequences[0];
  std::size_t pages = 0;
  for (auto _ : state) {
    CaptionPageSet set = build_sequence_caption_pages(seq, seq.captions, d.transcripts, d.project);
    pages = set.pages.size();
    benchmark::DoNotOptimize(set);
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_RebuildPagesIndexedEdits)->Unit(benchmark::kMillisecond);

void BM_RebuildPagesLiteralScan(benchmark::State& state) {
  const Doc& d = doc();
  const Sequence& seq = d.project.sequences[0];
  // Both roads must agree before either is timed.
  const CaptionPageSet want = build_sequence_caption_pages(seq, seq.captions, d.transcripts, d.project);
  if (!(rebuild_by_scan(seq, d) == want)) {
    state.SkipWithError("the scan and the index disagree");
    return;
  }
  for (auto _ : state) {
    CaptionPageSet set = rebuild_by_scan(seq, d);
    benchmark::DoNotOptimize(set);
  }
  state.counters["pages"] = static_cast<double>(want.pages.size());
}
BENCHMARK(BM_RebuildPagesLiteralScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The whisper.cpp engine: one loaded model and one decoding state per transcriber,
// greedy decoding with one word per segment and per-token timestamps.
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

#include <whisper.h>

#include "quarn/transcribe/whisper_engine.hpp"
#include "whisper/model_layout.hpp"
#include "whisper/segment_text.hpp"

namespace quarn::transcribe {
namespace detail {
// The text is kept per thread, so this clears only what the calling thread has gathered.
void clear_engine_error_text();
}  // namespace detail

namespace {

// whisper.cpp drops input shorter than 100 ms as "too short"; a short utterance is
// padded with silence up to a little past that so it is still heard.
constexpr std::size_t kMinInputSamples = WHISPER_SAMPLE_RATE / 8;

struct ContextFree {
  void operator()(whisper_context* c) const noexcept { whisper_free(c); }
};
// The context is loaded without a state of its own, so the state made beside it has to be freed by
// its own call.
struct StateFree {
  void operator()(whisper_state* s) const noexcept { whisper_free_state(s); }
};

// Must run on the thread that made the failing call, because it reads that thread's last error
// line. The fallback serves when the library logged none.
std::string library_text_or(std::string_view fallback) {
  auto text = engine_error_text();
  return text.empty() ? std::string(fallback) : text;
}

// Carries the caller's two functions through the library's untyped user data. It only borrows
// them, so it must not outlive the transcribe call that fills it.
struct DecodeHooks {
  const CancelCheck* cancelled = nullptr;
  const ProgressFn* progress = nullptr;
};

// True tells the library to stop decoding. An empty cancel function counts as never cancelled.
bool abort_decode(void* data) {
  const auto* hooks = static_cast<const DecodeHooks*>(data);
  return *hooks->cancelled && (*hooks->cancelled)();
}

void report_decode_progress(whisper_context*, whisper_state*, int percent, void* data) {
  const auto* hooks = static_cast<const DecodeHooks*>(data);
  // A percent of 37 is passed on as 0.37; values outside 0 to 100 are clamped to the ends.
  if (*hooks->progress) (*hooks->progress)(std::clamp(static_cast<float>(percent) / 100.0f, 0.0f, 1.0f));
}

// Members are destroyed in reverse order, so the state, declared after the context, is freed while
// this object still holds the context it was made from.
class WhisperTranscriber final : public Transcriber {
 public:
  WhisperTranscriber(std::string model_id, std::string language, std::shared_ptr<whisper_context> context,
                     std::unique_ptr<whisper_state, StateFree> state, std::int32_t threads)
      : model_id_(std::move(model_id)),
        language_(std::move(language)),
        context_(std::move(context)),
        state_(std::move(state)),
        threads_(std::max(threads, 1)) {}

  std::expected<std::vector<core::Word>, TranscribeError> transcribe(std::span<const float> samples,
                                                                     const CancelCheck& cancelled,
                                                                     const ProgressFn& progress) override {
    // Asked before taking the lock, so a call that is already cancelled does not wait behind a
    // running decode.
    if (cancelled && cancelled()) return std::unexpected(TranscribeError::cancelled());
    // Held until the words are read out, because the decode leaves its results in the one shared
    // state and a second call would overwrite them.
    std::lock_guard lock(state_mutex_);
    std::vector<float> padded;
    if (samples.size() < kMinInputSamples) {
      padded.assign(samples.begin(), samples.end());
      // At 16 kHz the minimum is 2000 samples, or 125 ms. The span is then pointed at this vector,
      // which therefore has to live outside the block until the decode ends.
      padded.resize(kMinInputSamples, 0.0f);
      samples = padded;
    }
    DecodeHooks hooks{&cancelled, &progress};
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.greedy.best_of = 1;
    p.n_threads = threads_;
    p.translate = false;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    // Splitting by length works from token times. A limit of one character that may break only
    // between words leaves one word in each segment, and read_words makes one Word of each segment
    // on that basis.
    p.token_timestamps = true;
    p.max_len = 1;
    p.split_on_word = true;
    // The library gets a bare pointer into this object's string, which stays put for the whole
    // call.
    p.language = language_.c_str();
    p.abort_callback = abort_decode;
    p.abort_callback_user_data = &hooks;
    p.progress_callback = report_decode_progress;
    p.progress_callback_user_data = &hooks;
    // Without this, a failure that logs nothing would be reported with the text of an earlier one
    // on the same thread.
    detail::clear_engine_error_text();
    const int status =
        whisper_full_with_state(context_.get(), state_.get(), p, samples.data(), static_cast<int>(samples.size()));
    // Asked before the status is read, because an aborted decode also returns a failure and would
    // otherwise show up as an engine error. A decode that finished just as the cancel came is
    // dropped too.
    if (cancelled && cancelled()) return std::unexpected(TranscribeError::cancelled());
    if (status != 0) return std::unexpected(TranscribeError::engine(library_text_or("the decode failed")));
    return read_words();
  }

  std::string model_id() const override { return model_id_; }
  std::string language() const override { return language_; }

 private:
  // Reads the results of the last decode from the state, so the caller must still hold the lock.
  // Segments without usable text are left out, and the result may be empty.
  std::vector<core::Word> read_words() const {
    std::vector<core::Word> words;
    whisper_state* st = state_.get();
    const int n = whisper_full_n_segments_from_state(st);
    for (int i = 0; i < n; ++i) {
      const char* raw = whisper_full_get_segment_text_from_state(st, i);
      if (raw == nullptr) continue;
      auto text = detail::read_segment_text(raw);
      if (!text) continue;
      const auto t0 = whisper_full_get_segment_t0_from_state(st, i);
      const auto t1 = whisper_full_get_segment_t1_from_state(st, i);
      // A segment with no length, or with its end before its start, is dropped before a time range
      // is built from it.
      if (t1 <= t0) continue;
      // The library counts time in hundredths of a second, hence the scale of 100: a t0 of 150 is
      // 1.5 seconds.
      const core::Time start = core::Time::create(t0, 100);
      const core::Time end = core::Time::create(t1, 100);
      const int tokens = whisper_full_n_tokens_from_state(st, i);
      float confidence = 1.0f;
      if (tokens > 0) {
        double sum = 0.0;
        for (int k = 0; k < tokens; ++k) sum += static_cast<double>(whisper_full_get_token_p_from_state(st, i, k));
        // The confidence is the mean of the token probabilities: 0.9 and 0.7 give 0.8. A segment
        // without tokens keeps 1.0.
        confidence = std::clamp(static_cast<float>(sum / tokens), 0.0f, 1.0f);
      }
      words.push_back(
          core::Word{std::move(text->text), core::TimeRange::from_start_end(start, end), confidence, text->non_speech});
    }
    return words;
  }

  std::string model_id_;
  std::string language_;
  std::shared_ptr<whisper_context> context_;
  std::mutex state_mutex_;
  std::unique_ptr<whisper_state, StateFree> state_;
  std::int32_t threads_;
};

}  // namespace

// Checks the file's layout, loads the context, then makes the state from it; each step returns its
// own error. If the state fails, the context is freed on return by its deleter.
std::expected<std::unique_ptr<Transcriber>, TranscribeError> load_whisper_model(const std::filesystem::path& model,
                                                                                std::string model_id,
                                                                                std::string language,
                                                                                std::int32_t threads) {
  install_engine_log_hooks();
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  if (auto fault = detail::model_layout_fault(model))
    return std::unexpected(TranscribeError::engine("load " + model.string() + ": " + *fault));
  detail::clear_engine_error_text();
  // Naming the deleter here is needed because a shared pointer would otherwise call delete on
  // memory that belongs to the library.
  std::shared_ptr<whisper_context> context(whisper_init_from_file_with_params_no_state(model.c_str(), params),
                                           ContextFree{});
  if (!context) {
    return std::unexpected(TranscribeError::engine("load " + model.string() + ": " +
                                                   library_text_or("the library could not read the model")));
  }
  std::unique_ptr<whisper_state, StateFree> state(whisper_init_state(context.get()));
  if (!state) return std::unexpected(TranscribeError::engine(library_text_or("could not create a decoding state")));
  // Making the context and the state gave ggml's log to whisper's callback.
  install_engine_log_hooks();
  return std::make_unique<WhisperTranscriber>(std::move(model_id), std::move(language), std::move(context),
                                              std::move(state), threads == 0 ? 1 : threads);
}

std::string engine_reference_mul_mat(std::int32_t threads) {
  const char* text = whisper_bench_ggml_mul_mat_str(std::max(threads, 1));
  // A null result becomes an empty string, since building a std::string from null is undefined.
  return text != nullptr ? text : "";
}

std::int32_t transcriber_thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = 0;
  // Counts the processors this thread is allowed to run on, which may be fewer than the machine
  // has.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
  // Two processors are left for other work: 8 gives 6, while 2, or a failed query that leaves the
  // count at 0, gives 1.
  return std::max(count - 2, 1);
}

}  // namespace quarn::transcribe

#pragma once
// Filmstrip builds that wait while the UI holds them (the transport plays, or an export
// runs). Ten steps nicer is not enough
// to keep a strip's `ffmpeg` off playback's processors: each of its decoding threads
// still takes a tenth of a processor from the thread it shares one with, and playback
// of 1080p on two processors then skips a good part of its pictures. While the hold is
// set, the `ffmpeg` of every build given it is stopped (SIGSTOP), and it goes on
// (SIGCONT) once the hold is lifted: a strip nobody waits for simply lands later.

#include <mutex>
#include <vector>

namespace quarn::platform {
class Child;
}

namespace quarn::ingest {

class FilmstripHold {
 public:
  FilmstripHold() = default;
  FilmstripHold(const FilmstripHold&) = delete;
  FilmstripHold& operator=(const FilmstripHold&) = delete;

  // Called by the UI once a frame; stops or continues the running builds on a change.
  void set(bool held);
  [[nodiscard]] bool held() const;

  // A build's `ffmpeg` under the hold from its start until it is waited for: stopped
  // at once when the hold is set, and never left stopped at the end.
  class Entry {
   public:
    Entry(FilmstripHold* hold, const platform::Child& child);
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

   private:
    FilmstripHold* hold_;
    const platform::Child* child_;
  };

 private:
  mutable std::mutex mutex_;
  bool held_ = false;
  std::vector<const platform::Child*> children_;
};

}  // namespace quarn::ingest

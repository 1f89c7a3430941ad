#pragma once
// The moment the first frame is on screen, for the start-up benchmark.

namespace quarn {

// When QUARN_TEST_FIRST_FRAME_FILE names a file, writes the monotonic clock's
// nanoseconds into it: the benchmark takes them from its own clock at the spawn, so
// the program's teardown stays out of the start-up figure.
void note_first_frame_clock();

}  // namespace quarn

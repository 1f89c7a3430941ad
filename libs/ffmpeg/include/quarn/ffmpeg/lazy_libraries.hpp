#pragma once
// The program loads the FFmpeg libraries itself, after its first frame, instead of
// having the loader map them (about 130 shared objects with their codecs) before
// `main`: that was most of the start-up's loading. Every FFmpeg function the
// program calls is a small forwarder of ours that loads its library on first use;
// test binaries link the libraries as usual.

namespace quarn::ffmpeg {

// Loads and binds every FFmpeg library the program uses, once; later calls find them
// loaded. Called on a worker after the first frame, so that no later call waits on it.
// A library that cannot be loaded ends the process with a message, as the loader
// did when it was missing.
void load_libav_libraries();

}  // namespace quarn::ffmpeg

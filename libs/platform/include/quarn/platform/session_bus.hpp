#pragma once
// The desktop session's message bus, as SDL's start looks for it.

namespace quarn::platform {

// When the environment names no session bus and none listens in the user's runtime
// folder, names the address "disabled:", which libdbus refuses at once. libdbus would
// otherwise fork to autolaunch a bus while SDL's video starts, and that child, of a
// process whose other threads may hold a lock it needs, can hang before its exec.
// A bus started for this run alone would hold none of the services SDL asks for
// (input methods, the screen saver), so nothing is lost. Sets an environment variable:
// call before any other thread starts.
void prevent_session_bus_autolaunch();

}  // namespace quarn::platform

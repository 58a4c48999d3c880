#pragma once
// OBS's own stream driven by the end-to-end run through a request file.
//
// When the environment names a file in CASTKIT_STREAM_REQUEST_FILE, the file is read about ten
// times a second once OBS has finished loading: a first word "start" starts OBS's stream, "stop"
// stops it, "quit" closes OBS's main window as its close button would (each request acted on
// once, on the UI thread, through the front-end API). Without the variable nothing is watched.

namespace castkit::testing {

inline constexpr const char *kStreamRequestFileEnv = "CASTKIT_STREAM_REQUEST_FILE";

void stream_control_load();
void stream_control_unload();

} // namespace castkit::testing

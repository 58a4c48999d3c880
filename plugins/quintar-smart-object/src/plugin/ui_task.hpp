#pragma once
// Scene edits belong to OBS's UI thread. These run a function there from whatever thread the
// plug-in is entered on (procedure callers, module commands, the graphics thread).

#include <functional>

namespace quintar::so {

// Runs fn on the UI thread and returns true when it has run; on the UI thread itself it runs
// at once. When no UI task handler exists (libobs without a front end) fn runs on the calling
// thread. On the graphics thread nothing runs and false is returned: the graphics thread never
// waits for the UI thread, which may be waiting for it (use post_to_ui there).
bool run_on_ui(const std::function<void()> &fn);

bool on_graphics_thread();

// Queues fn for the UI thread without waiting (on the UI thread itself it runs at once).
void post_to_ui(std::function<void()> fn);

} // namespace quintar::so

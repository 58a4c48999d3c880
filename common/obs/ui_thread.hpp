#pragma once
// OBS's UI thread: scene edits, widgets and front-end calls belong there. post() queues work
// without waiting; run_and_wait() runs it there and waits, unless waiting could deadlock:
//
// - on a thread that holds the graphics context (the graphics thread, or inside
//   obs_enter_graphics), on libobs's audio thread and on its destruction thread, because the
//   UI thread may itself be waiting for them;
// - on a thread marked with NoWaitScope: our worker threads (which the UI thread joins at exit)
//   and code that holds one of our locks (NoWaitLock), which the UI thread may want.
//
// Refused work does not run, and the result says so, so that a caller can answer that it did
// nothing rather than pretend. On the UI thread itself the work always runs at once, inside the
// call, marks or not: nothing waits.

#include "common/util/no_wait.hpp"

#include <functional>

namespace quintar::ui {

enum class RunResult {
  Ran,     // the work ran (on the UI thread, or inline where no UI task handler exists)
  Refused, // waiting here could deadlock: the work did not run
};

// Queues fn to the UI thread and returns at once; on the UI thread it runs at once. Without a
// UI task handler (libobs outside OBS's program, no front end) libobs drops the work, and work
// that reaches the UI thread once libobs has shut down is dropped there.
void post(std::function<void()> fn);

// Runs fn on the UI thread and returns when it has run, or refuses (see above). Where libobs
// has no UI task handler fn runs on the calling thread.
RunResult run_and_wait(const std::function<void()> &fn);

// Waiting for the UI thread from here would be refused (the UI thread itself never is).
bool must_not_wait();

// The calling thread is the UI thread: the thread that called mark_ui_thread, or a thread on
// which posted or waited work has run. Module load calls mark_ui_thread (it runs there).
bool on_ui_thread();
void mark_ui_thread();

} // namespace quintar::ui

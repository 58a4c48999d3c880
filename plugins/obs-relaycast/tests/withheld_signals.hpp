#pragma once
// Withholds, while switched on, one signal of every output in this process: whatever libobs (or
// another build of it) raises or leaves out, the plug-in must keep its outputs stoppable.

namespace rc_test {

// Switches withholding of the named signal on for a scope; the signal's handlers are not called
// while it is on (one signal at a time).
struct WithheldSignal {
  explicit WithheldSignal(const char *name);
  ~WithheldSignal();
  WithheldSignal(const WithheldSignal &) = delete;
  WithheldSignal &operator=(const WithheldSignal &) = delete;
};

// How many signals were withheld since the process started.
int withheld_count();

} // namespace rc_test

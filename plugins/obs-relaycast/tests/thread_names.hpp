#pragma once
// Renames, while switched on, every thread that names itself in this process (libobs's and its
// modules' threads among them), as another libobs build might name them: the plug-in must not
// rest on their names.

namespace rc_test {

void rename_threads(bool on);
// The name every thread that names itself gets while renaming is on.
inline constexpr char kRenamedThread[] = "obs-thread";

// Switches renaming on for a scope.
struct RenamedThreads {
  explicit RenamedThreads(bool on) : on_(on) { rename_threads(on_); }
  ~RenamedThreads() { rename_threads(false); }
  RenamedThreads(const RenamedThreads &) = delete;
  RenamedThreads &operator=(const RenamedThreads &) = delete;
  bool on_;
};

} // namespace rc_test

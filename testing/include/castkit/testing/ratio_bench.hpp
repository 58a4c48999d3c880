// Benchmarks report a piece of work as a ratio to its floor: the same work done the least
// costly way, measured in the same run. Work and floor are timed in alternating rounds, so a
// busy machine slows both alike and the ratio still means something.
//
// Each benchmark program prints its rows as Markdown table rows on standard output:
//   | what | ratio | aim | met | work | floor |
// and scripts/bench gathers the rows of every program into one table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace castkit::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the compiler from dropping work whose result is only pointed at.
inline void keep(const void *p)
{
  asm volatile("" : : "r"(p) : "memory");
}

// Least seconds per call of fn over batches of calls run for at least min_seconds (one batch
// at least). A batch lasts about a millisecond or one call, whichever is longer. A busy machine
// only ever adds time, so the least batch is the one closest to the work's own cost.
template <class Fn> double seconds_per_call(Fn &&fn, double min_seconds)
{
  Clock::time_point start = Clock::now();
  fn();
  const double first = seconds_since(start);
  const long batch = first < 1e-3 ? static_cast<long>(1e-3 / std::max(first, 1e-9)) + 1 : 1;
  double best = batch == 1 ? first : 1e300;
  start = Clock::now();
  do {
    const Clock::time_point t = Clock::now();
    for (long i = 0; i < batch; ++i)
      fn();
    best = std::min(best, seconds_since(t) / static_cast<double>(batch));
  } while (seconds_since(start) < min_seconds);
  return best;
}

inline double median(std::vector<double> values)
{
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Ratio {
  double ratio = 0;   // median of the rounds' work / floor
  double work_s = 0;  // median of the rounds' seconds per call of the work
  double floor_s = 0; // median of the rounds' seconds per call of the floor
};

struct Rounds {
  int rounds = 7;
  double min_seconds = 0.2; // per timing of work or floor
};

// Times work and floor in `rounds` alternating rounds (one warm-up call of each first); each
// round's time is seconds_per_call's least batch.
template <class Work, class Floor> Ratio measure(Work &&work, Floor &&floor, Rounds r = {})
{
  work();
  floor();
  std::vector<double> ratios, works, floors;
  for (int i = 0; i < r.rounds; ++i) {
    // Alternate which goes first, so neither always follows the other's cache state.
    double w, f;
    if (i % 2) {
      f = seconds_per_call(floor, r.min_seconds);
      w = seconds_per_call(work, r.min_seconds);
    } else {
      w = seconds_per_call(work, r.min_seconds);
      f = seconds_per_call(floor, r.min_seconds);
    }
    works.push_back(w);
    floors.push_back(f);
    ratios.push_back(w / f);
  }
  return Ratio{median(ratios), median(works), median(floors)};
}

// How a ratio is judged against its aim.
enum class Aim { Within, AtMost, Below };

inline const char *aim_word(Aim aim)
{
  switch (aim) {
  case Aim::Within:
    return "within";
  case Aim::AtMost:
    return "at most";
  default:
    return "below";
  }
}

inline bool aim_met(double ratio, Aim aim, double target)
{
  return aim == Aim::Below ? ratio < target : ratio <= target;
}

// A time for people: "12.3 ms", "45 us".
inline std::string human_time(double seconds)
{
  char text[32];
  if (seconds >= 1)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else if (seconds >= 1e-3)
    std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
  else
    std::snprintf(text, sizeof text, "%.3g us", seconds * 1e6);
  return text;
}

// One table row: | what | ratio | aim | met | work | floor |
inline void print_row(const std::string &what, double ratio, Aim aim, double target, const std::string &work,
                      const std::string &floor)
{
  std::printf("| %s | %.3f | %s %.2f | %s | %s | %s |\n", what.c_str(), ratio, aim_word(aim), target,
              aim_met(ratio, aim, target) ? "yes" : "NO", work.c_str(), floor.c_str());
  std::fflush(stdout);
}

inline void print_row(const std::string &what, const Ratio &r, Aim aim, double target,
                      const std::string &floor_name)
{
  print_row(what, r.ratio, aim, target, human_time(r.work_s), human_time(r.floor_s) + " " + floor_name);
}

} // namespace castkit::bench

/*
 * Turns the text of a replay file into a list of frame sections, each holding the hands, markers
 * and flags written under one frame line, and finds the section that holds a given frame. Parsing
 * goes line by line: it strips comments after '#', splits on whitespace and attaches each entry to
 * the most recent section. The first bad line ends parsing with an error that names the file and
 * the line number. Find scans the sections in file order, so where ranges overlap the earliest
 * section wins.
 */
#include "replay_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace mediapipe::internal {

namespace {

bool ParseInt(const std::string &s, int64_t *out)
{
  if (s.empty())
    return false;
  // Only digits are accepted, so signs, spaces and the empty string fail before strtoll runs;
  // errno still catches values beyond the long long range.
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0')
    return false;
  *out = v;
  return true;
}

bool ParseFloat(const std::string &s, float *out)
{
  errno = 0;
  char *end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  // Rejects trailing junk such as "0.5x", out-of-range values that set errno, and "nan" or "inf",
  // which strtof parses but which are not finite.
  if (s.empty() || errno != 0 || *end != '\0' || !std::isfinite(v))
    return false;
  *out = v;
  return true;
}

// "N", "N-M" or "N-".
bool ParseRange(const std::string &s, int64_t *first, int64_t *last)
{
  const auto dash = s.find('-');
  if (dash == std::string::npos) {
    if (!ParseInt(s, first))
      return false;
    *last = *first;
    return true;
  }
  // A leading dash leaves an empty first part, which ParseInt rejects, so negative frame numbers
  // cannot be written.
  if (!ParseInt(s.substr(0, dash), first))
    return false;
  const std::string rest = s.substr(dash + 1);
  // A trailing dash stores -1, and Holds treats any negative last as having no end.
  if (rest.empty()) {
    *last = -1;
    return true;
  }
  // A descending range such as "5-3" is refused.
  return ParseInt(rest, last) && *last >= *first;
}

} // namespace

const ReplaySection *ReplayScript::Find(int64_t frame) const
{
  for (const ReplaySection &section : sections)
    if (section.Holds(frame))
      return &section;
  return nullptr;
}

absl::Status ParseReplayScript(const std::string &text, const std::string &name, ReplayScript *script)
{
  // Earlier sections are dropped at the start, so after a failure the script holds only the
  // sections read before the bad line.
  script->sections.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Everything from '#' onward is ignored, so a line holding only a comment ends up empty and is
    // skipped.
    const auto hash = line.find('#');
    if (hash != std::string::npos)
      line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    if (w.empty())
      continue;
    auto fail = [&](const std::string &why) {
      return absl::InvalidArgumentError("replay file " + name + " line " + std::to_string(number) + ": " +
                                        why);
    };
    if (w[0] == "frame") {
      ReplaySection section;
      if (w.size() != 2 || !ParseRange(w[1], &section.first, &section.last))
        return fail("expected \"frame N\", \"frame N-M\" or \"frame N-\"");
      script->sections.push_back(section);
      continue;
    }
    if (script->sections.empty())
      return fail("\"" + w[0] + "\" before the first \"frame\" line");
    ReplaySection &section = script->sections.back();
    if (w[0] == "hand") {
      // A hand needs at least one pair and an even number of values: "hand 0.5 0.5" passes, while
      // "hand 0.5" and "hand 0.1 0.2 0.3" fail.
      if (w.size() < 3 || (w.size() - 1) % 2 != 0)
        return fail("a hand needs x y pairs");
      ReplayHand hand;
      for (size_t i = 1; i < w.size(); ++i) {
        float v = 0;
        if (!ParseFloat(w[i], &v))
          return fail("\"" + w[i] + "\" is not a number");
        hand.xy.push_back(v);
      }
      section.hands.push_back(std::move(hand));
    } else if (w[0] == "marker") {
      int64_t c[3];
      // ParseInt already rejects negative values, so only the upper bound of 255 needs checking
      // before the narrowing casts.
      if (w.size() != 4 || !ParseInt(w[1], &c[0]) || !ParseInt(w[2], &c[1]) || !ParseInt(w[3], &c[2]) ||
          c[0] > 255 || c[1] > 255 || c[2] > 255)
        return fail("expected \"marker R G B\" with values 0 to 255");
      section.markers.push_back(
          {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])});
    } else if (w.size() == 1 && w[0] == "wrong_landmarks") {
      // Flags take no arguments; a flag word followed by extra words falls through to the
      // unknown-entry error.
      section.wrong_landmarks = true;
    } else if (w.size() == 1 && w[0] == "wrong_image") {
      section.wrong_image = true;
    } else if (w.size() == 1 && w[0] == "stop") {
      section.stop = true;
    } else {
      return fail("unknown entry \"" + w[0] + "\"");
    }
  }
  return absl::OkStatus();
}

} // namespace mediapipe::internal

// FaceTrackEngine stand-in: replays the faces that the graph file's replay file lists per frame.
//
// Replay file (text, '#' starts a comment line):
//   frame N | frame N-M | frame N-     the face lines below apply to these frames (counted from
//                                      0, one per detect call since Init)
//   face x0 y0 x1 y1 ... x467 y467     one face: 468 landmarks as fractions of width and height
//                                      ("nan" and "inf" are read too)
// Frames not listed have no faces.
#include "face_track_engine.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>

namespace {

struct Entry {
  long first = 0;
  long last = LONG_MAX;
  std::vector<std::vector<float>> faces; // fractions, x and y interleaved
};

struct Engine {
  std::mutex mutex;
  bool ready = false;
  long frame = 0;
  std::vector<Entry> entries;
};

Engine &engine()
{
  static Engine e;
  return e;
}

// The value of the graph's "replay_file" option, or empty.
std::string replay_file_of(const std::string &graph_text)
{
  static const std::regex option(R"re(key\s*:\s*"replay_file"\s+value\s*:\s*"([^"]*)")re");
  std::smatch m;
  if (std::regex_search(graph_text, m, option))
    return m[1].str();
  return {};
}

bool parse_frames(const std::string &spec, long &first, long &last)
{
  const size_t dash = spec.find('-');
  try {
    size_t used = 0;
    first = std::stol(spec.substr(0, dash), &used);
    if (used != (dash == std::string::npos ? spec.size() : dash) || first < 0)
      return false;
    if (dash == std::string::npos) {
      last = first;
    } else if (dash + 1 == spec.size()) {
      last = LONG_MAX;
    } else {
      last = std::stol(spec.substr(dash + 1), &used);
      if (used != spec.size() - dash - 1 || last < first)
        return false;
    }
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

bool read_replay(const std::string &path, std::vector<Entry> &entries)
{
  std::ifstream in(path);
  if (!in) {
    std::printf("FaceTrackEngine: cannot open replay file %s\n", path.c_str());
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#')
      continue;
    if (word == "frame") {
      std::string spec;
      Entry e;
      if (!(words >> spec) || !parse_frames(spec, e.first, e.last)) {
        std::printf("FaceTrackEngine: bad frame range on line %d\n", number);
        return false;
      }
      entries.push_back(std::move(e));
    } else if (word == "face") {
      // strtof, unlike a stream, also reads "nan" and "inf", which an engine may give out.
      std::vector<float> values;
      bool numbers = true;
      while (words >> word) {
        char *end = nullptr;
        values.push_back(std::strtof(word.c_str(), &end));
        numbers = numbers && *end == '\0';
      }
      if (entries.empty() || values.size() != 2 * kFaceMeshLandmarks || !numbers) {
        std::printf("FaceTrackEngine: bad face on line %d\n", number);
        return false;
      }
      entries.back().faces.push_back(std::move(values));
    } else {
      std::printf("FaceTrackEngine: unknown word '%s' on line %d\n", word.c_str(), number);
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" {

FACE_TRACK_ENGINE_API int Mediapipe_Face_Tracking_Init(const char *graph_config_path)
{
  namespace fs = std::filesystem;
  if (!graph_config_path)
    return 0;
  std::ifstream graph(graph_config_path);
  if (!graph) {
    std::printf("FaceTrackEngine: cannot open graph file %s\n", graph_config_path);
    return 0;
  }
  std::stringstream text;
  text << graph.rdbuf();
  const std::string replay = replay_file_of(text.str());
  if (replay.empty()) {
    std::printf("FaceTrackEngine: the graph names no replay_file\n");
    return 0;
  }
  fs::path path(replay);
  if (path.is_relative())
    path = fs::path(graph_config_path).parent_path() / path;
  std::vector<Entry> entries;
  if (!read_replay(path.string(), entries))
    return 0;
  Engine &e = engine();
  std::lock_guard lock(e.mutex);
  e.entries = std::move(entries);
  e.frame = 0;
  e.ready = true;
  return 1;
}

FACE_TRACK_ENGINE_API int Mediapipe_Face_Tracking_Detect_Frame_Direct(int width, int height,
                                                                      const uint8_t *bgr,
                                                                      FaceLandmarkLists *faces)
{
  Engine &e = engine();
  std::lock_guard lock(e.mutex);
  if (!e.ready || !bgr || !faces || width <= 0 || height <= 0)
    return 0;
  const long frame = e.frame++;
  for (const Entry &entry : e.entries) {
    if (frame < entry.first || frame > entry.last)
      continue;
    for (const auto &values : entry.faces) {
      std::vector<cv::Point2f> points;
      points.reserve(kFaceMeshLandmarks);
      for (size_t i = 0; i + 1 < values.size(); i += 2)
        points.emplace_back(values[i] * static_cast<float>(width),
                            values[i + 1] * static_cast<float>(height));
      faces->push_back(std::move(points));
    }
  }
  return 1;
}

FACE_TRACK_ENGINE_API int Mediapipe_Face_Tracking_Release()
{
  Engine &e = engine();
  std::lock_guard lock(e.mutex);
  const bool was_ready = e.ready;
  e.ready = false;
  e.entries.clear();
  return was_ready ? 1 : 0;
}

} // extern "C"

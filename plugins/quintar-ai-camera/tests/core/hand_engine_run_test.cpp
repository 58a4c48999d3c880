// The hand tracker over the real HandTrackEngine, its graph file and replay data.
#include "core/hand_detect.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(HandEngineRunTest, TheReplayedOpenHandIsReported)
{
  const std::string dir = std::filesystem::path(AC_HAND_ENGINE).parent_path().string();
  CMediaPipeHandDetect tracker;
  ASSERT_EQ(tracker.Init(dir), 0);
  std::vector<json11::Json> payloads;
  tracker.result_callback.set([&](const json11::Json &p) { payloads.push_back(p); });

  // The replay shows an open hand from engine frame 30 on; the engine sees every third call.
  // A square frame: on a wide one the replayed hand lies too flat to be classified.
  const int width = 480, height = 480;
  json11::Json last;
  for (int call = 0; call < 31 * 3 + 1; ++call) {
    std::vector<uint8_t> frame(width * height * 3, 90);
    json11::Json out;
    ASSERT_EQ(tracker.Detect(width, height, frame.data(), &out, 1.0f), 0);
    if (!out.is_null())
      last = out;
  }
  ASSERT_EQ(payloads.size(), 32u);
  EXPECT_EQ(payloads[29]["hands"].dump(), "[]");
  ASSERT_EQ(payloads[30]["hands"].array_items().size(), 1u);
  // The wrist of the replay lies at (0.50, 0.80) of the frame.
  EXPECT_EQ(payloads[30]["hands"][0][0].dump(), "[240, 384]");
  EXPECT_EQ(last["data"]["result"]["gestures"].dump(), "[\"Five\"]");
  EXPECT_TRUE(tracker.Release());
}

} // namespace

// The snapshot subscriber on its own: what a Get takes under the detector's lock, the ring and
// the comparison of subscriptions. Notifications are recorded instead of sent.
#include "plugin/server_handler.hpp"
#include "plugin/video_snapshot.hpp"

#include "common/util/base64.hpp"
#include "common/util/clock.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sent_reasons;
std::atomic<int64_t> clock_ms{1'700'000'000'000};
int64_t test_clock()
{
  return clock_ms.load();
}

} // namespace

// Link seams: the notification is recorded here instead of going to the module server.
namespace quintar::so {
std::shared_ptr<ws::ResponseMessage> make_snapshot_disabled(const std::string &reason)
{
  sent_reasons.push_back(reason);
  return nullptr;
}
void ServerHandler::Send(Response) {}
} // namespace quintar::so

using quintar::so::SnapshotPicture;
using quintar::so::VideoSnapshootSubscriber;

class SnapshotSubscriberTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    quintar::set_test_clock(test_clock);
    sent_reasons.clear();
  }
  void TearDown() override { quintar::set_test_clock(nullptr); }

  static cv::Mat picture(uchar value) { return cv::Mat(45, 80, CV_8UC3, cv::Scalar(value, value, value)); }
};

TEST_F(SnapshotSubscriberTest, AGetTakesTheSharedPicturesAndLeavesTheEncodingToTheCaller)
{
  VideoSnapshootSubscriber s("snap", 0, 4, 80, 0);
  std::vector<cv::Mat> fed;
  for (int i = 0; i < 3; ++i) {
    clock_ms += 10;
    fed.push_back(picture(static_cast<uchar>(10 * i)));
    s.on_frame(fed.back(), quintar::so::DetectResult());
  }
  // A Get takes the pictures themselves, not copies, newest first, and encodes them itself.
  const std::vector<SnapshotPicture> pictures = s.select(2, 0);
  EXPECT_EQ(s.quality(), 80);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].picture.data, fed[2].data);
  EXPECT_EQ(pictures[1].picture.data, fed[1].data);
  EXPECT_EQ(pictures[0].time, clock_ms.load());
  EXPECT_EQ(quintar::so::encode_snapshot_frames(pictures, s.quality()).size(), 2u);
}

TEST_F(SnapshotSubscriberTest, APictureIsWantedOnlyOnceTheIntervalHasGoneBy)
{
  // The filter reads the camera back for the snapshots only when the subscriber would store
  // what it reads: milliseconds after the last stored picture, and whether one is wanted then.
  VideoSnapshootSubscriber s("snap", 100, 4, 80, 0);
  EXPECT_TRUE(s.wants_picture(clock_ms.load())) << "nothing stored yet";
  s.on_frame(picture(1), quintar::so::DetectResult());
  const int64_t stored = clock_ms.load();
  struct Case {
    int64_t after;
    bool wanted;
  } cases[] = {{0, false}, {33, false}, {99, false}, {100, true}, {250, true}};
  for (const Case &c : cases)
    EXPECT_EQ(s.wants_picture(stored + c.after), c.wanted) << c.after << " ms";
  // A picture arriving when it is not wanted is indeed not stored.
  clock_ms += 50;
  s.on_frame(picture(2), quintar::so::DetectResult());
  EXPECT_EQ(s.stored(), 1u);
  clock_ms += 50;
  s.on_frame(picture(3), quintar::so::DetectResult());
  EXPECT_EQ(s.stored(), 2u);
}

TEST_F(SnapshotSubscriberTest, ThePictureOfAnUnencodableEntryIsLeftOut)
{
  const std::vector<SnapshotPicture> pictures{{cv::Mat(), 1}, {picture(5), 2}};
  const std::vector<quintar::so::SnapshotFrame> frames = quintar::so::encode_snapshot_frames(pictures, 100);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].time, 2);
  EXPECT_EQ(quintar::base64_decode(frames[0].webp_base64).substr(8, 4), "WEBP");
}

TEST_F(SnapshotSubscriberTest, SubscriptionsCompareByTheirParameters)
{
  VideoSnapshootSubscriber a("snap", 100, 5, 90, -1);
  EXPECT_TRUE(a.same_as(std::make_unique<VideoSnapshootSubscriber>("snap", 100, 5, 90, 300).get()));
  EXPECT_FALSE(a.same_as(std::make_unique<VideoSnapshootSubscriber>("snap", 100, 5, 90, 30).get()));
  EXPECT_FALSE(a.same_as(std::make_unique<VideoSnapshootSubscriber>("snap", 100, 6, 90, -1).get()));
  EXPECT_FALSE(a.same_as(std::make_unique<VideoSnapshootSubscriber>("snap", 100, 5, 91, -1).get()));
  EXPECT_FALSE(a.same_as(nullptr));
  EXPECT_EQ(a.skip_frame(), 0);
}

TEST_F(SnapshotSubscriberTest, EventsAndExpiry)
{
  VideoSnapshootSubscriber s("snap", 0, 2, 80, 10);
  const int64_t start = clock_ms.load() / 1000;
  EXPECT_TRUE(s.check_alive(start + 15));
  EXPECT_FALSE(s.check_alive(start + 16));
  EXPECT_EQ(sent_reasons, std::vector<std::string>{"heart stopped"});

  clock_ms += 100'000;
  EXPECT_EQ(s.on_event(quintar::so::kEventHeartbeat, json11::Json()), 0);
  EXPECT_TRUE(s.check_alive(clock_ms.load() / 1000 + 15));
  EXPECT_EQ(s.on_event(quintar::so::kEventDisabled, json11::Json::object{{"message", "filter removed"}}), 0);
  EXPECT_EQ(sent_reasons.back(), "filter removed");
  EXPECT_EQ(s.on_event(quintar::so::kEventStopped, json11::Json()), quintar::so::kCodeEventNotHandled);
}

// The snapshot's WebP bytes are OpenCV's for the same quality parameter, byte for byte: at the
// edges of the quality range, on a picture that is a view into a wider one (rows with a gap),
// on a grey, a four-channel and a 16-bit picture.
TEST(SnapshotEncoding, WebPBytesAreOpenCvsForTheSameQuality)
{
  cv::Mat wide(360, 700, CV_8UC3);
  cv::randu(wide, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::GaussianBlur(wide, wide, cv::Size(9, 9), 3); // a photograph's smoothness, not noise
  const cv::Mat view = wide(cv::Rect(30, 0, 640, 360));
  ASSERT_FALSE(view.isContinuous());
  cv::Mat grey, bgra, deep;
  cv::cvtColor(view, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(view, bgra, cv::COLOR_BGR2BGRA);
  view.convertTo(deep, CV_16U, 2.0);
  for (const cv::Mat &picture : {view.clone(), view, grey, bgra, deep}) {
    for (const int quality : {10, 11, 50, 75, 99, 100}) {
      std::vector<unsigned char> ours, theirs;
      ASSERT_TRUE(quintar::so::encode_webp(picture, quality, ours)) << quality;
      ASSERT_TRUE(cv::imencode(".webp", picture, theirs, {cv::IMWRITE_WEBP_QUALITY, quality}));
      EXPECT_EQ(ours, theirs) << "quality " << quality << ", " << picture.channels() << " channels";
    }
  }
}

TEST(SnapshotEncoding, PicturesWebPCannotHoldAreRefused)
{
  std::vector<unsigned char> bytes;
  EXPECT_FALSE(quintar::so::encode_webp(cv::Mat(), 80, bytes));
  EXPECT_FALSE(quintar::so::encode_webp(cv::Mat(10, 10, CV_8UC2, cv::Scalar::all(0)), 80, bytes));
  EXPECT_FALSE(quintar::so::encode_webp(cv::Mat(20000, 2, CV_8UC3, cv::Scalar::all(0)), 80, bytes));
  EXPECT_TRUE(bytes.empty());
}

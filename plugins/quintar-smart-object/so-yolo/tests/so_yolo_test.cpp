// The three model wrappers through real inference on the generated fixture models: fixed tables
// of candidate rows (decoding, thresholds, mapping back to the frame, suppression) and probes
// that return what the model was fed (planes, colour order, scaling, stretching).
#include "so-yolo.hpp"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Path of a fixture model's .xml under the directory the build passes as CASTKIT_TEST_MODELS_DIR.
std::string model(const std::string &name)
{
  return std::string(CASTKIT_TEST_MODELS_DIR) + "/" + name + ".xml";
}

// Takes columns before rows, while cv::Mat takes rows first; every pixel equals bgr.
cv::Mat solid(int cols, int rows, cv::Scalar bgr)
{
  return cv::Mat(rows, cols, CV_8UC3, bgr);
}

// A distinct value in each channel lets probe tests tell the planes and their order apart; 51 /
// 255 = 0.2.
const cv::Scalar kProbeColour(255, 0, 51); // B, G, R

std::string describe(const cv::Rect &r)
{
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height) + ")";
}

// Sizes first, then position by position: order matters because the wrappers return the highest
// confidence first. EXPECT_FLOAT_EQ allows a few units in the last place.
void expect_detections(const std::vector<Detection> &got, const std::vector<Detection> &want)
{
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].class_id, want[i].class_id) << "detection " << i;
    EXPECT_FLOAT_EQ(got[i].confidence, want[i].confidence) << "detection " << i;
    EXPECT_EQ(got[i].box, want[i].box) << "detection " << i << ": " << describe(got[i].box);
  }
}

// Also checks that every returned object is class 1.
std::vector<cv::Rect> boxes_of(const std::vector<SegmentObject> &objects)
{
  std::vector<cv::Rect> boxes;
  for (const auto &o : objects) {
    EXPECT_EQ(o.class_id, 1);
    boxes.push_back(o.box);
  }
  return boxes;
}

// ------------------------------------------------------------------------------ letterbox

TEST(Letterbox, LandscapeIsPaddedAtTheBottom)
{
  // 1280 x 720 into 640 x 640: scale 0.5 gives 360 rows of picture and 640 - 360 = 280 black rows
  // below.
  LetterboxResult l = letterbox(solid(1280, 720, cv::Scalar(10, 20, 30)), cv::Size(640, 640));
  EXPECT_EQ(l.image.size(), cv::Size(640, 640));
  EXPECT_EQ(l.pad_right, 0);
  EXPECT_EQ(l.pad_bottom, 280);
  // The last picture row, 359, keeps the solid colour exactly.
  EXPECT_EQ(l.image.at<cv::Vec3b>(359, 639), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(l.image.at<cv::Vec3b>(360, 0), cv::Vec3b(0, 0, 0));
  // reshape(1) because countNonZero takes single-channel matrices only.
  EXPECT_EQ(cv::countNonZero(l.image(cv::Rect(0, 360, 640, 280)).reshape(1)), 0);
}

TEST(Letterbox, PortraitIsPaddedOnTheRightOnly)
{
  // The scale is 640 / 1280 = 0.5, set by the longer side, so 360 columns of picture and 280 black
  // columns on the right.
  LetterboxResult l = letterbox(solid(720, 1280, cv::Scalar(10, 20, 30)), cv::Size(640, 640));
  EXPECT_EQ(l.image.size(), cv::Size(640, 640));
  EXPECT_EQ(l.pad_right, 280);
  EXPECT_EQ(l.pad_bottom, 0);
  EXPECT_EQ(l.image.at<cv::Vec3b>(639, 359), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(cv::countNonZero(l.image(cv::Rect(360, 0, 280, 640)).reshape(1)), 0);
}

TEST(Letterbox, SizesRoundHalvesAwayFromZero)
{
  // 640 / 1000 * 5 = 3.2 -> 3 rows.
  LetterboxResult l = letterbox(solid(1000, 5, cv::Scalar::all(9)), cv::Size(640, 640));
  EXPECT_EQ(l.pad_bottom, 637);
  // 640 / 256 * 1 = 2.5 -> 3 (away from zero, not to even).
  l = letterbox(solid(256, 1, cv::Scalar::all(9)), cv::Size(640, 640));
  EXPECT_EQ(l.pad_bottom, 637);
  // An empty picture raises cv::Exception instead of giving an empty result.
  EXPECT_THROW(letterbox(cv::Mat(), cv::Size(640, 640)), cv::Exception);
}

// --------------------------------------------------------------------------- body parts

TEST(PartModel, LandscapeFrameMapsRowsBackByScaleAlone)
{
  // part_map gives fixed rows. The frame is letterboxed with scale 0.5 and padding only at the
  // bottom, so mapping back is division by 0.5 with no offset; the box at (-20, -20) shows results
  // are not clipped to the frame.
  YOLO_OPENVINO yolo(model("part_map"), 640);
  cv::Mat frame = solid(1280, 720, cv::Scalar(1, 2, 3));
  const cv::Mat before = frame.clone();
  expect_detections(yolo.infer(frame),
                    {{6, 0.9f, cv::Rect(576, 328, 128, 64)}, {0, 0.8f, cv::Rect(-20, -20, 80, 80)}});
  // infer takes cv::Mat by value, which shares pixels with the caller; this checks the wrapper
  // does not write through that view.
  EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0); // the caller's pixels are not written
}

// Rows that are not finite, huge or of negative size never become boxes (nothing downstream
// multiplies or adds values that overflow).
TEST(BrokenModel, RowsNoPictureCanHaveAreDropped)
{
  // The fixture's rows that are not finite, huge or of negative size are dropped, leaving only the
  // sane row of each model.
  YOLO_OPENVINO parts(model("part_broken"), 640);
  expect_detections(parts.infer(solid(640, 640, cv::Scalar::all(0))),
                    {{6, 0.8f, cv::Rect(288, 164, 64, 32)}});
  SegementYoloV11 toys(model("toy_broken"), 640, 0.4f, 0.25f);
  EXPECT_EQ(boxes_of(toys.infer(solid(640, 640, cv::Scalar::all(0)))),
            (std::vector<cv::Rect>{{100, 100, 50, 50}}));
}

TEST(PartModel, PortraitFrameMapsRowsBack)
{
  YOLO_OPENVINO yolo(model("part_map"), 640);
  // The same boxes as the landscape frame: padding sits on the right and at the bottom, never
  // before the picture, so there is no offset to subtract.
  expect_detections(yolo.infer(solid(720, 1280, cv::Scalar(1, 2, 3))),
                    {{6, 0.9f, cv::Rect(576, 328, 128, 64)}, {0, 0.8f, cv::Rect(-20, -20, 80, 80)}});
}

TEST(PartModel, ThresholdBoundariesTiesAndRounding)
{
  // Unlike letterbox sizes, which round halves away from zero, box corners and sizes round halves
  // to even: 16.5 gives 16, 135.5 gives 136, 12.5 gives 12 and 13.5 gives 14.
  YOLO_OPENVINO yolo(model("part_thresholds"), 640);
  // Objectness 0.35 is kept and 0.3499 dropped; a best class score of 0.3 is dropped; equal
  // class scores give the first class; corners 16.5 and 135.5 round to even, as do sizes 12.5
  // and 13.5.
  expect_detections(yolo.infer(solid(640, 640, cv::Scalar::all(0))), {{2, 0.8f, cv::Rect(340, 40, 20, 20)},
                                                                      {4, 0.7f, cv::Rect(16, 136, 11, 9)},
                                                                      {3, 0.6f, cv::Rect(194, 293, 12, 14)},
                                                                      {1, 0.35f, cv::Rect(40, 40, 20, 20)}});
}

TEST(PartModel, SuppressionAcrossClassesKeepsIouOfExactlyPointTwo)
{
  // A (0,0,30,10) and B (20,0,30,10) meet in 10 x 10: IoU 100 / (300 + 300 - 100) = 0.2, not above
  // 0.2, so B stays. The suppression ignores classes.
  YOLO_OPENVINO yolo(model("part_overlap"), 640);
  // B has IoU 0.2 with A: kept. D (another class) has IoU 0.5 with C: dropped.
  expect_detections(yolo.infer(solid(640, 640, cv::Scalar::all(0))), {{0, 0.9f, cv::Rect(0, 0, 30, 10)},
                                                                      {1, 0.8f, cv::Rect(20, 0, 30, 10)},
                                                                      {2, 0.7f, cv::Rect(100, 100, 40, 40)}});
}

TEST(PartModel, NoRowPassingGivesNothing)
{
  // A 640 x 480 frame with no passing row gives an empty result, not an exception.
  YOLO_OPENVINO yolo(model("part_none"), 640);
  EXPECT_TRUE(yolo.infer(solid(640, 480, cv::Scalar::all(0))).empty());
}

TEST(PartModel, ModelSeesRgbPlanesScaledToOne)
{
  // The probe colour as RGB fractions is R 0.2, G 0, B 1: centre (180, 100), size 440 x 40, so the
  // corner is (180 - 220, 100 - 20) = (-40, 80). This shows the model gets R first and bytes
  // divided by 255.
  YOLO_OPENVINO yolo(model("part_probe"), 640);
  // Row (100 + 400 R, 100 + 400 G, 40 + 400 B, 40) of the model's first pixel.
  expect_detections(yolo.infer(solid(640, 640, kProbeColour)), {{0, 1.0f, cv::Rect(-40, 80, 440, 40)}});
}

TEST(PartModel, EmptyOrWrongFrameThrows)
{
  YOLO_OPENVINO yolo(model("part_map"), 640);
  // An empty frame and a four-channel frame both raise cv::Exception.
  EXPECT_THROW(yolo.infer(cv::Mat()), cv::Exception);
  EXPECT_THROW(yolo.infer(cv::Mat(100, 100, CV_8UC4, cv::Scalar::all(0))), cv::Exception);
}

// Reference: a stable sort keeps equal confidences in input order; pop the front, erase every
// remaining box whose IoU with it is above overlap, stop when the front falls below confidence.
std::vector<Detection> erase_from_front_nms(std::vector<Detection> candidates, float overlap,
                                            float confidence)
{
  // The list-removing formulation: the wrapper's result must be the same.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Detection &a, const Detection &b) { return a.confidence > b.confidence; });
  auto iou = [](const cv::Rect &a, const cv::Rect &b) {
    float iw = std::max(0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
    float ih = std::max(0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    return iw * ih / (float(a.width * a.height) + float(b.width * b.height) - iw * ih);
  };
  std::vector<Detection> result;
  while (!candidates.empty() && candidates.front().confidence >= confidence) {
    result.push_back(candidates.front());
    candidates.erase(candidates.begin());
    std::erase_if(candidates, [&](const Detection &d) { return iou(result.back().box, d.box) > overlap; });
  }
  return result;
}

TEST(PartModel, SuppressionMatchesTheListRemovingFormulation)
{
  // part_none is loaded only to reach nms; its rows do not matter here.
  YOLO_OPENVINO yolo(model("part_none"), 640);
  cv::RNG rng(42);
  for (int round = 0; round < 5; ++round) {
    std::vector<Detection> candidates;
    for (int i = 0; i < 1500; ++i) {
      Detection d;
      d.class_id = rng.uniform(0, 8);
      // Confidences in steps of 0.001 make ties common, so the order of equal confidences is
      // tested too.
      d.confidence = static_cast<float>(rng.uniform(0, 1000)) / 1000.f; // ties included
      // Widths and heights are 1 to 119, because the upper bound of uniform is excluded.
      d.box = cv::Rect(rng.uniform(0, 600), rng.uniform(0, 600), rng.uniform(1, 120), rng.uniform(1, 120));
      candidates.push_back(d);
    }
    // The wrapper's own default thresholds, overlap 0.2 and confidence 0.35.
    const std::vector<Detection> got = yolo.nms(candidates, 0.2f, 0.35f);
    const std::vector<Detection> want = erase_from_front_nms(candidates, 0.2f, 0.35f);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].box, want[i].box);
      EXPECT_EQ(got[i].confidence, want[i].confidence);
    }
  }
}

// Where the two rules meet (no confidence exactly at the threshold), the body-part suppression
// keeps the boxes OpenCV's NMSBoxes keeps, in the same order: crowded clusters, as a busy frame
// gives, and scattered boxes.
TEST(PartModel, SuppressionKeepsWhatOpenCvNmsBoxesKeeps)
{
  YOLO_OPENVINO yolo(model("part_none"), 640);
  cv::RNG rng(2024);
  for (const int clusters : {0, 5, 40}) {
    std::vector<Detection> candidates;
    std::vector<cv::Rect> boxes;
    std::vector<float> scores;
    for (int i = 0; i < 3000; ++i) {
      cv::Rect box(rng.uniform(0, 600), rng.uniform(0, 600), rng.uniform(1, 120), rng.uniform(1, 120));
      if (clusters) {
        const int c = i % clusters;
        // Clustered: each box lies near one of clusters centres 13 px apart in x and 11 in y, with
        // jitter, so most candidates overlap heavily.
        box = cv::Rect(40 + 13 * c + rng.uniform(-6, 7), 30 + 11 * c + rng.uniform(-6, 7),
                       50 + rng.uniform(-5, 6), 60 + rng.uniform(-5, 6));
      }
      const float confidence = static_cast<float>(rng.uniform(0.0, 1.0));
      // A score of exactly 0.35 would be kept by the wrapper, which keeps scores at or above the
      // threshold, but not by NMSBoxes, which keeps scores above it only.
      if (confidence == 0.35f)
        continue;
      candidates.push_back(Detection{i % 8, confidence, box});
      boxes.push_back(box);
      scores.push_back(confidence);
    }
    std::vector<int> indices;
    // OpenCV's cv::dnn::NMSBoxes, not the unqualified NMSBoxes declared in so-yolo.hpp.
    cv::dnn::NMSBoxes(boxes, scores, 0.35f, 0.2f, indices);
    const std::vector<Detection> got = yolo.nms(candidates, 0.2f, 0.35f);
    // NMSBoxes lists kept indices in descending score order, so positions compare directly.
    ASSERT_EQ(got.size(), indices.size()) << clusters << " clusters";
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i].box, boxes[static_cast<size_t>(indices[i])]) << clusters << " clusters, kept " << i;
  }
}

TEST(PartModel, SuppressionStopsAtTheConfidenceThreshold)
{
  YOLO_OPENVINO yolo(model("part_none"), 640);
  // 0.3 is below the threshold and never kept; 0.35 at the threshold is kept; the result is
  // ordered by confidence, not by input position.
  const std::vector<Detection> got = yolo.nms({{0, 0.3f, cv::Rect(0, 0, 10, 10)},
                                               {1, 0.5f, cv::Rect(100, 0, 10, 10)},
                                               {2, 0.35f, cv::Rect(200, 0, 10, 10)}},
                                              0.2f, 0.35f);
  expect_detections(got, {{1, 0.5f, cv::Rect(100, 0, 10, 10)}, {2, 0.35f, cv::Rect(200, 0, 10, 10)}});
}

// ----------------------------------------------------------------------------------- toys

TEST(ToyModel, ClassZeroSuppressesButIsNeverReturned)
{
  // Score threshold 0.4 and overlap threshold 0.25 come from the creator, not from defaults.
  SegementYoloV11 toys(model("toy_rows"), 640, 0.4f, 0.25f);
  cv::Mat frame = solid(640, 640, cv::Scalar(1, 2, 3));
  const cv::Mat before = frame.clone();
  // P (class 0) suppresses Q (class 1); the tie row is class 0; score 0.4 is dropped; A and B
  // overlap by exactly 0.25 and both stay; boxes truncate toward zero (-0.7 -> 0, 212.9 -> 212).
  EXPECT_EQ(
      boxes_of(toys.infer(frame)),
      (std::vector<cv::Rect>{{0, 500, 25, 10}, {15, 500, 25, 10}, {0, 590, 21, 20}, {212, 590, 16, 20}}));
  EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0);
}

TEST(ToyModel, LandscapeFrameScalesAndTruncates)
{
  SegementYoloV11 toys(model("toy_rows"), 640, 0.4f, 0.25f);
  // Truncation happens after scaling back: 212.9 x 2 = 425.8 gives 425, not 2 x 212 = 424, and
  // -0.7 x 2 = -1.4 gives -1.
  EXPECT_EQ(boxes_of(toys.infer(solid(1280, 720, cv::Scalar(1, 2, 3)))),
            (std::vector<cv::Rect>{
                {0, 1000, 50, 20}, {30, 1000, 50, 20}, {-1, 1180, 42, 40}, {425, 1180, 32, 40}}));
}

TEST(ToyModel, ZeroAreaBoxes)
{
  // Two zero-area boxes have overlap 1, so the later one goes; a zero-area box has no intersection
  // with any other box, so its overlap with them is 0.
  SegementYoloV11 toys(model("toy_zero_area"), 640, 0.4f, 0.25f);
  // Two zero-area boxes overlap fully: the second goes. A zero-area box suppresses no box of
  // positive area.
  EXPECT_EQ(boxes_of(toys.infer(solid(640, 640, cv::Scalar::all(0)))),
            (std::vector<cv::Rect>{{600, 600, 0, 0}, {590, 590, 20, 20}}));
}

TEST(ToyModel, ModelSeesRgbPlanesScaledToOne)
{
  // With R 0.2, G 0, B 1: centre x 100.25 + 80 = 180.25 and width 440 give x = -39.75, truncated
  // toward zero to -39; y = 100 - 20 = 80.
  SegementYoloV11 toys(model("toy_probe"), 640, 0.4f, 0.25f);
  // Column (100.25 + 400 R, 100.25 + 400 G, 40 + 400 B, 40) of the model's first pixel.
  EXPECT_EQ(boxes_of(toys.infer(solid(640, 640, kProbeColour))), (std::vector<cv::Rect>{{-39, 80, 440, 40}}));
}

TEST(ToyModel, ScoreThresholdComesFromTheCreator)
{
  // With threshold 0.6 only the first two boxes of the same fixture remain.
  SegementYoloV11 strict(model("toy_rows"), 640, 0.6f, 0.25f);
  EXPECT_EQ(boxes_of(strict.infer(solid(640, 640, cv::Scalar::all(0)))),
            (std::vector<cv::Rect>{{0, 500, 25, 10}, {15, 500, 25, 10}}));
}

// ----------------------------------------------------------------------------- key points

TEST(KeyPointModel, PlanesAreBgrBytesOver255)
{
  KEYPOINTS_OPENVINO keypoints(model("kp_probe"), 224);
  // A 60 x 40 crop is stretched to 224 x 224 before inference.
  std::vector<float> values = keypoints.infer(solid(60, 40, kProbeColour));
  ASSERT_EQ(values.size(), 136u);
  // The key-point model gets BGR order, unlike the two detectors: plane 0 carries blue, 255 / 255
  // = 1, and plane 2 red, 51 / 255 = 0.2.
  EXPECT_EQ(values[3], 1.0f); // plane 0: blue
  EXPECT_EQ(values[4], 0.0f);
  EXPECT_EQ(values[5], 0.2f); // plane 2: red
  // These values come through resizing, hence the tolerance.
  EXPECT_NEAR(values[0], 1.0f, 1e-3);
  EXPECT_NEAR(values[2], 0.2f, 1e-3);
  EXPECT_EQ(values[135], 0.5f);
}

TEST(KeyPointModel, CropIsStretchedNotLetterboxed)
{
  KEYPOINTS_OPENVINO keypoints(model("kp_probe"), 224);
  // 100 x 50 crop, coloured in its top-left quarter: stretched, the colour covers a quarter of
  // each plane (a letterbox would leave an eighth).
  cv::Mat crop = solid(100, 50, cv::Scalar::all(0));
  crop(cv::Rect(0, 0, 50, 25)).setTo(kProbeColour);
  const cv::Mat before = crop.clone();
  std::vector<float> values = keypoints.infer(crop);
  // Stretched, the coloured quarter gives plane 0 a mean of 0.25 x 1.0 and plane 2 a mean of 0.25
  // x 0.2 = 0.05.
  EXPECT_NEAR(values[0], 0.25f, 0.01f);
  EXPECT_NEAR(values[2], 0.05f, 0.01f);
  EXPECT_EQ(values[3], 1.0f);
  EXPECT_EQ(cv::norm(crop, before, cv::NORM_INF), 0);
}

TEST(KeyPointModel, EmptyCropThrows)
{
  KEYPOINTS_OPENVINO keypoints(model("kp_probe"), 224);
  EXPECT_THROW(keypoints.infer(cv::Mat()), cv::Exception);
}

// ----------------------------------------------------------------------- model failures

TEST(ModelLoad, OutputShapesAreCheckedAtLoad)
{
  // Output shapes that are too short fail in the constructor, before any frame is given.
  EXPECT_THROW(YOLO_OPENVINO(model("part_short_rows"), 640), std::exception);
  EXPECT_THROW(SegementYoloV11(model("toy_short_rows"), 640, 0.4f, 0.25f), std::exception);
  EXPECT_THROW(KEYPOINTS_OPENVINO(model("kp_short"), 224), std::exception);
  // A model of another input size than the creator's.
  EXPECT_THROW(YOLO_OPENVINO(model("part_map"), 320), std::exception);
  EXPECT_THROW(SegementYoloV11(model("toy_rows"), 320, 0.4f, 0.25f), std::exception);
}

TEST(ModelLoad, KeyPointModelOfAnotherInputSizeFailsPerCall)
{
  // Construction succeeds with 112 for a 224 model; the mismatch only shows when infer runs.
  KEYPOINTS_OPENVINO keypoints(model("kp_probe"), 112);
  EXPECT_THROW(keypoints.infer(solid(60, 40, kProbeColour)), std::exception);
}

TEST(ModelLoad, MissingCorruptAndUnsupportedFilesThrow)
{
  // A directory per process id keeps parallel test runs apart.
  const auto dir = std::filesystem::temp_directory_path() / ("castkit-so-yolo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "corrupt.onnx", std::ios::binary) << "\x0a\x05hello\x3a\xff\xff\x01";
  // Each path must fail in all three constructors.
  for (const std::string &path :
       {(dir / "missing.xml").string(), (dir / "corrupt.xml").string(), model("unsupported_op")}) {
    EXPECT_THROW(YOLO_OPENVINO(path, 640), std::exception) << path;
    EXPECT_THROW(SegementYoloV11(path, 640, 0.4f, 0.25f), std::exception) << path;
    EXPECT_THROW(KEYPOINTS_OPENVINO(path, 224), std::exception) << path;
  }
  // The exception's message must name the missing file.
  try {
    YOLO_OPENVINO yolo((dir / "missing.xml").string(), 640);
  } catch (const std::exception &e) {
    EXPECT_NE(std::string(e.what()).find("missing.xml"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

} // namespace

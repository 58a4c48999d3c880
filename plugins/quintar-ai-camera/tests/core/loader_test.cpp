// The library loader over real shared objects, and the callback slot under threads.
#include "support.hpp"

#include "core/dynamic_module_loader.hpp"
#include "core/face_detect.hpp"
#include "core/hand_detect.hpp"
#include "core/safe_callback.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using DynamicModuleLoaderSpace::DynamicModuleLoader;

namespace {

// RTLD_NOLOAD returns a handle only for a library already mapped in the process and never loads
// one; the dlclose gives back the reference that this probe took.
bool is_loaded(const std::string &path)
{
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h)
    return false;
  dlclose(h);
  return true;
}

TEST(LoaderTest, LoadsByExactPathOnly)
{
  ac_test::ScratchDir dir;
  DynamicModuleLoader loader;
  EXPECT_EQ(loader.GetProc("Mediapipe_Hand_Tracking_Init"), nullptr);
  EXPECT_FALSE(loader.Unload());
  // A bare name of a library the system would find on its own search path is not searched for.
  EXPECT_FALSE(loader.Load("libm.so.6"));
  // A full path to a file that does not exist fails too.
  EXPECT_FALSE(loader.Load(dir.file("libHandTrackEngine.so")));
  EXPECT_FALSE(loader.IsLoaded());

  // An existing file that is no library.
  EXPECT_FALSE(loader.Load(dir.write("libHandTrackEngine.so", "not a library")));
  EXPECT_FALSE(loader.IsLoaded());

  // A symbolic link to the fake engine built with the detect export.
  const std::string lib = dir.link("libFake.so", AC_FAKE_HAND_ENGINE);
  ASSERT_TRUE(loader.Load(lib));
  EXPECT_TRUE(loader.IsLoaded());
  EXPECT_NE(loader.GetProc("Mediapipe_Hand_Tracking_Init"), nullptr);
  EXPECT_EQ(loader.GetProc("no_such_export"), nullptr);
  EXPECT_TRUE(loader.Unload());
  EXPECT_FALSE(loader.IsLoaded());
  // Unloading dropped the last reference, so the library is no longer mapped at all.
  EXPECT_FALSE(is_loaded(lib));
  EXPECT_FALSE(loader.Unload());
  EXPECT_EQ(loader.GetProc("Mediapipe_Hand_Tracking_Init"), nullptr);
}

TEST(LoaderTest, DestroyingALoaderLeavesItsLibraryLoaded)
{
  ac_test::ScratchDir dir;
  const std::string lib = dir.link("libFake.so", AC_FAKE_HAND_ENGINE_NODETECT);
  {
    DynamicModuleLoader loader;
    ASSERT_TRUE(loader.Load(lib));
  }
  // The loader's destructor does not unload, so the library stays mapped for the rest of the
  // process.
  EXPECT_TRUE(is_loaded(lib));
}

TEST(TrackerInitTest, MissingLibraryLeavesTheTrackersInertAndAMissingExportFails)
{
  ac_test::ScratchDir empty;
  CMediaPipeHandDetect hand;
  CMediaPipeFaceDetect face;
  // A folder without the library is no error for Init; the trackers simply do nothing.
  EXPECT_EQ(hand.Init(empty.path()), 0);
  EXPECT_EQ(face.Init(empty.path()), 0);
  json11::Json out;
  EXPECT_EQ(hand.Detect(4, 4, nullptr, &out, 1), -1);
  // The face tracker acts on every fourth call only.
  std::vector<int> results;
  for (int i = 0; i < 8; ++i)
    results.push_back(face.Detect(4, 4, nullptr, &out, 1));
  // Calls 4 and 8 reach the missing library and fail; the other calls are skipped and return 0.
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1, 0, 0, 0, -1}));
  // No failing call writes anything into out.
  EXPECT_TRUE(out.is_null());
  EXPECT_FALSE(hand.Release());

  ac_test::ScratchDir dir;
  dir.link(MediapipeHand::kHandLibraryFile, AC_FAKE_HAND_ENGINE_NODETECT);
  // With the library present but its detect export missing, Init fails with -1.
  EXPECT_EQ(hand.Init(dir.path()), -1);
  EXPECT_EQ(hand.Detect(4, 4, nullptr, &out, 1), -1);
  // Release still succeeds once, because the library was loaded even though Init failed; a second
  // Release has nothing left.
  EXPECT_TRUE(hand.Release());
  EXPECT_FALSE(hand.Release());
}

TEST(TrackerInitTest, NothingBoundToAnUnloadedLibraryIsCalled)
{
  ac_test::ScratchDir dir;
  dir.link(MediapipeHand::kHandLibraryFile, AC_FAKE_HAND_ENGINE);
  CMediaPipeHandDetect hand;
  ASSERT_EQ(hand.Init(dir.path()), 0);
  std::vector<uint8_t> frame(4 * 4 * 3);
  json11::Json out;
  EXPECT_EQ(hand.Detect(4, 4, frame.data(), &out, 1), 0);
  ASSERT_TRUE(hand.Release());
  // After Release, Detect returns -1 instead of calling into the unloaded library.
  EXPECT_EQ(hand.Detect(4, 4, frame.data(), &out, 1), -1);
}

TEST(KeepHandsTest, IdsAndPointListsOfDifferentLengthsArePairedUpToTheShorter)
{
  std::vector<cv::Point2f> hand(21);
  for (int i = 0; i < 21; ++i)
    hand[i] = {100.0f + i, 300.0f - 5 * i};
  // Three ids with one hand, one id with two hands: both give one kept hand; with no ids none is
  // kept.
  EXPECT_EQ(MediapipeHand::KeepHands({5, 5, 5}, {hand}, 640, 360).hands.size(), 1u);
  EXPECT_EQ(MediapipeHand::KeepHands({5}, {hand, hand}, 640, 360).hands.size(), 1u);
  EXPECT_TRUE(MediapipeHand::KeepHands({}, {hand}, 640, 360).hands.empty());
}

TEST(SafeCallbackTest, EmptyFunctionClearsAndClearWaitsForARunningReceiver)
{
  quintar::ac::safe_callback<void(const json11::Json &)> slot;
  int calls = 0;
  slot.set([&](const json11::Json &) { ++calls; });
  slot(json11::Json());
  // An empty function clears the slot, and calling a cleared slot does nothing.
  slot.set(nullptr);
  EXPECT_FALSE(slot.is_set());
  slot(json11::Json());
  EXPECT_EQ(calls, 1);

  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  std::atomic<bool> cleared{false};
  // The receiver signals that it has entered, then blocks until the test sets release.
  slot.set([&](const json11::Json &) {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  std::thread worker([&] { slot(json11::Json()); });
  {
    std::unique_lock lock(m);
    // Waits at most ten seconds for the worker to be inside the receiver before clear is tried.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  std::thread clearer([&] {
    slot.clear();
    cleared = true;
  });
  // While the receiver runs the clear cannot finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Still false after 100 ms because clear waits for the running receiver to return.
  EXPECT_FALSE(cleared);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  worker.join();
  clearer.join();
  // Once the receiver returned, the clear completed and the slot is empty.
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(slot.is_set());
}

TEST(EnvelopeTest, EmptyEnvelopesInJson11sExactText)
{
  CMediaPipeHandDetect hand;
  CMediaPipeFaceDetect face;
  json11::Json h, f;
  hand.EmptyResult(&h);
  face.EmptyResult(&f);
  // json11 keeps object keys sorted and writes ", " and ": " between items, so the text is fixed
  // down to its spacing.
  EXPECT_EQ(h.dump(),
            "{\"data\": {\"command\": \"AIDetectData\", \"function\": \"InvokeOBSAICameraHandle\", "
            "\"result\": {\"gestures\": [], \"landmarks\": []}, \"version\": \"0.2.3\"}, \"type\": \"209\"}");
  EXPECT_EQ(f.dump(), "{\"data\": {\"command\": \"AIDetectData\", \"function\": \"InvokeOBSAICameraHandle\", "
                      "\"result\": [], \"version\": \"0.1.2\"}, \"type\": \"109\"}");
}

TEST(EnvelopeTest, FaceResultKeysInOrder)
{
  auto record = MediaPipe::MakeFaceDetectData();
  record->yaw = 5;
  record->pitch = -7;
  record->roll = 1000;
  record->left_x = 11;
  record->lm362_y = 362;
  json11::Json out;
  MediaPipe::BuildFaceEnvelope({record}, "1.0.2", &out);
  // Keys appear in sorted order, unset effect points print as 0, and a roll of 1000 is written as
  // it was stored.
  EXPECT_EQ(out["data"]["result"][0].dump(),
            "{\"headSpecialEffectPoints\": {\"left_se_x\": 11, \"left_se_y\": 0, \"lm130_se_x\": 0, "
            "\"lm130_se_y\": 0, \"lm155_se_x\": 0, \"lm155_se_y\": 0, \"lm280_se_x\": 0, \"lm280_se_y\": 0, "
            "\"lm291_se_x\": 0, \"lm291_se_y\": 0, \"lm359_se_x\": 0, \"lm359_se_y\": 0, \"lm362_se_x\": 0, "
            "\"lm362_se_y\": 362, \"lm4_se_x\": 0, \"lm4_se_y\": 0, \"lm50_se_x\": 0, \"lm50_se_y\": 0, "
            "\"lm61_se_x\": 0, \"lm61_se_y\": 0, \"right_se_x\": 0, \"right_se_y\": 0}, \"pitch\": -7, "
            "\"roll\": 1000, \"yaw\": 5}");
  // The version comes from the argument passed to BuildFaceEnvelope.
  EXPECT_EQ(out["data"]["version"].string_value(), "1.0.2");
}

} // namespace

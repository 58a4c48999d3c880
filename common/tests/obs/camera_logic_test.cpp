// The pure parts of the camera set-up: device ids, aspect classes, resolution choice and the
// camera kind tests.
#include "common/obs/camera_source.hpp"
#include "common/obs/physical_camera.hpp"

#include <gtest/gtest.h>

using namespace quintar;

namespace {

struct DeviceCase {
  const char *input;
  const char *name, *bus, *vid, *pid, *path;
};

// The capture source writes "#" of the device path as "#22".
const DeviceCase kDeviceCases[] = {
    {"HD "
     "Webcam:\\\\?\\usb#22vid_046d&pid_085e&mi_00#227&2a1ac1d1&0&0000#22{65e8773d-8f56-11d0-a3b9-"
     "00a0c9119429}#22global",
     "HD Webcam", "usb", "046d", "085e",
     "\\\\?\\usb#22vid_046d&pid_085e&mi_00#227&2a1ac1d1&0&0000#22{65e8773d-8f56-11d0-a3b9-00a0c9119429}#"
     "22global"},
    // pid before vid, extra fields
    {"Cam:\\\\?\\usb#22mi_00&pid_0001&vid_abcd#22x#22y", "Cam", "usb", "abcd", "0001",
     "\\\\?\\usb#22mi_00&pid_0001&vid_abcd#22x#22y"},
    // a USB device without vid/pid fields
    {"Cam:\\\\?\\usb#22mi_00#22x#22y", "Cam", "usb", "", "", "\\\\?\\usb#22mi_00#22x#22y"},
    {"PCI Capture:\\\\?\\pci#22ven_1131&dev_7160#224&1f0d#22{guid}", "PCI Capture", "pci", "", "",
     "\\\\?\\pci#22ven_1131&dev_7160#224&1f0d#22{guid}"},
    // fewer than four path pieces: no bus
    {"Short:\\\\?\\usb#22vid_1#22x", "Short", "", "", "", "\\\\?\\usb#22vid_1#22x"},
    // "#" not escaped: one piece, no bus
    {"Raw:\\\\?\\usb#vid_046d&pid_085e#7#{g}", "Raw", "", "", "", "\\\\?\\usb#vid_046d&pid_085e#7#{g}"},
    // no separator at all
    {"OBS Virtual Camera", "", "", "", "", ""},
    {"", "", "", "", "", ""},
    // a single backslash is not the separator
    {"Cam:\\?\\usb#22vid_1&pid_2#22a#22b", "", "", "", "", ""},
};

} // namespace

TEST(CameraDeviceIdTest, ParsesTheCaptureSourceEncoding)
{
  for (const DeviceCase &c : kDeviceCases) {
    SCOPED_TRACE(c.input);
    CameraDeviceId d = parse_device_id(c.input);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.bus, c.bus);
    EXPECT_EQ(d.vid, c.vid);
    EXPECT_EQ(d.pid, c.pid);
    EXPECT_EQ(d.path, c.path);
    EXPECT_EQ(d.id, d.name.empty() ? "" : c.input);
    EXPECT_EQ(d.is_usb(), std::string(c.bus) == "usb");
  }
}

TEST(CameraKindTest, CameraInputIdsAreExact)
{
  EXPECT_TRUE(is_camera_input_id("dshow_input"));
  EXPECT_TRUE(is_camera_input_id("quintar_dshow_input"));
  EXPECT_FALSE(is_camera_input_id("dshow_input_v2"));
  EXPECT_FALSE(is_camera_input_id("my_dshow_input"));
  EXPECT_FALSE(is_camera_input_id(""));
  EXPECT_FALSE(is_camera_input_id(nullptr));

  EXPECT_TRUE(contains_usb("Cam:\\\\?\\usb#22vid"));
  EXPECT_FALSE(contains_usb("Cam:\\\\?\\USB#22vid"));
  EXPECT_FALSE(contains_usb(""));
  EXPECT_FALSE(contains_usb(nullptr));
}

TEST(ResolutionTest, AspectClassesAndParsing)
{
  EXPECT_EQ(aspect_class(1920, 1080), kAspect16x9);
  EXPECT_EQ(aspect_class(640, 360), kAspect16x9);
  EXPECT_EQ(aspect_class(800, 600), kAspect4x3);
  EXPECT_EQ(aspect_class(2560, 1080), kAspectOther);
  EXPECT_EQ(aspect_class(1080, 1920), kAspectOther);
  EXPECT_EQ(aspect_class(854, 480), kAspectOther); // close to 16:9 is not 16:9
  EXPECT_EQ(aspect_class(0, 0), kAspectOther);

  int w = -1, h = -1;
  EXPECT_TRUE(parse_resolution("1280x720", w, h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  for (const char *bad : {"", "1280", "1280x", "x720", "wide", "1280*720"}) {
    w = h = -1;
    EXPECT_FALSE(parse_resolution(bad, w, h)) << bad;
    EXPECT_EQ(w, -1) << bad;
    EXPECT_EQ(h, -1) << bad;
  }
  EXPECT_FALSE(parse_resolution(nullptr, w, h));
}

namespace {
using Size = ResolutionRadioStrategy::Size;

ResolutionRadioStrategy strategy_of(std::initializer_list<Size> sizes)
{
  ResolutionRadioStrategy s;
  for (auto [w, h] : sizes)
    s.add(w, h);
  return s;
}
} // namespace

TEST(ResolutionStrategyTest, PrefersFullHdThenHd)
{
  auto s = strategy_of({{3840, 2160}, {1920, 1080}, {1280, 720}});
  bool matched = false;
  EXPECT_EQ(s.choose(true, false, matched), Size(1920, 1080));
  EXPECT_TRUE(matched);
  EXPECT_EQ(s.pick(kAspectAny), Size(1920, 1080));

  auto hd = strategy_of({{3840, 2160}, {1280, 720}, {640, 360}});
  EXPECT_EQ(hd.pick(kAspect16x9), Size(1280, 720));
  // On a 4:3 canvas without 4:3 sizes the overall priorities decide.
  EXPECT_EQ(hd.choose(false, true, matched), Size(1280, 720));
  EXPECT_FALSE(matched);
}

TEST(ResolutionStrategyTest, TakesTheMiddleByAreaWithoutPriorities)
{
  auto s = strategy_of({{640, 480}, {800, 600}, {1024, 768}});
  bool matched = false;
  EXPECT_EQ(s.choose(false, true, matched), Size(800, 600));
  EXPECT_TRUE(matched);
  // A 21:9 canvas: any class, the first non-empty list (4:3 here), no match.
  matched = true;
  EXPECT_EQ(s.choose(false, false, matched), Size(800, 600));
  EXPECT_FALSE(matched);
  // A 16:9 canvas with no 16:9 size falls back to any class.
  EXPECT_EQ(s.choose(true, false, matched), Size(800, 600));
  EXPECT_FALSE(matched);

  // Even count: the later of the two middle ones (index size / 2, largest first).
  auto even = strategy_of({{320, 240}, {640, 480}, {800, 600}, {1024, 768}});
  EXPECT_EQ(even.pick(kAspect4x3), Size(640, 480));
}

TEST(ResolutionStrategyTest, ClassesKeepTheirOrderOfPreference)
{
  // Lists are searched 16:9, 4:3, other for "any".
  auto s = strategy_of({{2560, 1080}, {800, 600}, {1024, 576}});
  EXPECT_EQ(s.pick(kAspectAny), Size(1024, 576));
  EXPECT_EQ(s.pick(kAspect4x3), Size(800, 600));
  EXPECT_EQ(s.pick(kAspectOther), Size(2560, 1080));
  auto other_only = strategy_of({{2560, 1080}});
  EXPECT_EQ(other_only.pick(kAspectAny), Size(2560, 1080));
  EXPECT_EQ(other_only.pick(kAspect16x9), Size(0, 0));
}

TEST(ResolutionStrategyTest, EmptyStrategyPicksNothing)
{
  ResolutionRadioStrategy s;
  s.add(0, 720);
  s.add(1280, 0);
  bool matched = true;
  EXPECT_EQ(s.pick(kAspectAny), Size(0, 0));
  EXPECT_EQ(s.choose(true, false, matched), Size(0, 0));
  EXPECT_FALSE(matched);
  EXPECT_EQ(s.choose(false, true, matched), Size(0, 0));
  EXPECT_EQ(s.choose(false, false, matched), Size(0, 0));
}

// The end-to-end run's own module, loaded into the real OBS only by that run:
// - the fake camera kinds: OBS's Linux build has no "dshow_input", so the suite finds a camera
//   source there;
// - OBS's own stream started and stopped on the run's request, through the front-end API as a
//   user's click would, so the run needs no remote control of OBS.

#include "castkit/testing/fake_kinds.hpp"
#include "stream_control.hpp"

#include <obs-module.h>

OBS_DECLARE_MODULE()

bool obs_module_load(void)
{
  castkit::testing::register_fake_kinds(castkit::testing::kFakeCamera | castkit::testing::kFakeQuintarCamera);
  blog(LOG_INFO, "[castkit-fake-cameras] camera kinds registered");
  castkit::testing::stream_control_load();
  return true;
}

void obs_module_unload(void)
{
  castkit::testing::stream_control_unload();
}

const char *obs_module_description(void)
{
  return "Castkit test camera kinds and stream control (end-to-end run only)";
}

// The fake camera kinds as an OBS module of their own: the end-to-end run loads it into the
// real OBS, whose Linux build has no "dshow_input", so the suite finds a camera source there.

#include "castkit/testing/fake_kinds.hpp"

#include <obs-module.h>

OBS_DECLARE_MODULE()

bool obs_module_load(void)
{
  castkit::testing::register_fake_kinds(castkit::testing::kFakeCamera | castkit::testing::kFakeQuintarCamera);
  blog(LOG_INFO, "[castkit-fake-cameras] camera kinds registered");
  return true;
}

const char *obs_module_description(void)
{
  return "Castkit test camera kinds (end-to-end run only)";
}

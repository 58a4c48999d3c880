#pragma once
// The seven procedures through which the suite's components drive the AI camera: four plain
// ones (AI mode on and off, its status, scene reset, scene readiness) and three browser-bridge
// ones (subscribe to raw points, heartbeat, unsubscribe).

namespace quintar::ac {

// "109" face, "209" hand; anything else (or none) 0.
int TypeToModeBits(const char *type);
int TypeToModeType(const char *type);

// Puts the current scene in shape and switches it to the mode type, storing the resulting bits
// in the scene's settings: 0 or EnsureCameraAndFilter's code.
int ResetAIScene(int mode_type);

// false without a global procedure handler.
bool RegisterProcedures();

} // namespace quintar::ac

// Calculators every graph knows without registering them.
#pragma once

#include <memory>

#include "mediapipe/framework/calculator_base.h"

namespace mediapipe::internal {

std::unique_ptr<CalculatorBase> NewHandLandmarkReplayCalculator();

} // namespace mediapipe::internal

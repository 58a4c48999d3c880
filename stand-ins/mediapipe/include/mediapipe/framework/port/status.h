// Status values of the framework are Abseil's.
#pragma once

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "mediapipe/framework/port/status_macros.h"

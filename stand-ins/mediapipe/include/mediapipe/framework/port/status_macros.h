// Early-return helpers for functions that return absl::Status or absl::StatusOr.
#pragma once

#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

#define MP_STATUS_CONCAT_INNER_(a, b) a##b
#define MP_STATUS_CONCAT_(a, b) MP_STATUS_CONCAT_INNER_(a, b)

// Returns the status of expr from the enclosing function unless it is OK.
#define MP_RETURN_IF_ERROR(expr)                                                                             \
  do {                                                                                                       \
    const ::absl::Status mp_status_ = (expr);                                                                \
    if (!mp_status_.ok())                                                                                    \
      return mp_status_;                                                                                     \
  } while (0)

// lhs = value of the StatusOr rexpr, or returns its status from the enclosing function.
#define MP_ASSIGN_OR_RETURN(lhs, rexpr)                                                                      \
  MP_ASSIGN_OR_RETURN_IMPL_(MP_STATUS_CONCAT_(mp_statusor_, __LINE__), lhs, rexpr)
#define MP_ASSIGN_OR_RETURN_IMPL_(statusor, lhs, rexpr)                                                      \
  auto statusor = (rexpr);                                                                                   \
  if (!statusor.ok())                                                                                        \
    return statusor.status();                                                                                \
  lhs = std::move(statusor).value()

#define ASSIGN_OR_RETURN(lhs, rexpr) MP_ASSIGN_OR_RETURN(lhs, rexpr)

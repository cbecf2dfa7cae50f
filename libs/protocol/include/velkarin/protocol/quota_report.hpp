#pragma once
// The plan-quota report of a coding agent CLI (the items of `cli_quota`).
#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! `cli`, `status`, `plan` (null or at most 40), `windows` (at most 12 of `id`, `label`,
//! `usedPercent` 0-100, `resetsAt` (null or at most 40), `windowMinutes` (null or 1-50000)),
//! optional `detail` (at most 300).
Schema quotaReportSchema();

}  // namespace velkarin::protocol

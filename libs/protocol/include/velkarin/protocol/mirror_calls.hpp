#pragma once
// Workspace mirror calls: the members of a `mirror` message beside `t` and `id`.
#include <cstddef>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

inline constexpr size_t MIRROR_MAX_FILE_BYTES = 524288;
inline constexpr size_t MIRROR_BATCH = 50;
inline constexpr size_t MIRROR_BIN_BATCH = 10;
inline constexpr size_t MIRROR_BIN_BASE64 = 6990511;

//! Discriminated by `op`: "mirror_vaults", "mirror_list", "mirror_read", "mirror_write",
//! "mirror_delete", "mirror_read_bin", "mirror_write_bin".
Schema mirrorCallSchema();

//! Validates a mirror call; `t`, `id` and other unknown members are dropped.
[[nodiscard]] Checked validateMirrorCall(json::value call);

}  // namespace velkarin::protocol

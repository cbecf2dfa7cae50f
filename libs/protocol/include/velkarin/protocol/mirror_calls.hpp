#pragma once
// Workspace mirror calls: the members of a `mirror` message beside `t` and `id`.
#include <cstddef>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

inline constexpr size_t MIRROR_MAX_FILE_BYTES = 524288;  //!< largest note: bytes on disk, characters written
inline constexpr size_t MIRROR_BATCH = 50;               //!< paths or files per note operation
inline constexpr size_t MIRROR_MAX_FILES = 20000;        //!< entries one listing holds, notes and attachments
inline constexpr size_t MIRROR_MAX_ATTACHMENT_BYTES = 5242880;  //!< largest attachment, in bytes
inline constexpr size_t MIRROR_BIN_BATCH = 10;                  //!< paths or files per attachment operation
inline constexpr size_t MIRROR_BIN_BASE64 = 6990511;            //!< longest base64 text of one attachment

//! Discriminated by `op`: "mirror_vaults", "mirror_list", "mirror_read", "mirror_write",
//! "mirror_delete", "mirror_read_bin", "mirror_write_bin".
Schema mirrorCallSchema();

//! Validates a mirror call; `t`, `id` and other unknown members are dropped.
[[nodiscard]] Checked validateMirrorCall(json::value call);

}  // namespace velkarin::protocol

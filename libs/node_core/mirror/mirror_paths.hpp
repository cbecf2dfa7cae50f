#pragma once
// Which paths belong to the mirror, and where they lead. Relative paths use slashes (a backslash
// counts as one). A path stays outside the mirror when it starts with a slash or a drive letter
// and colon, has an empty, ".", ".." or "node_modules" segment or one starting with a dot (so the
// vault's own settings folder is never touched), or is not of the wanted kind.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

enum class MirrorKind { Note, Attachment, Any };

struct AttachmentType {
    std::string_view extension;  //!< lower case, without the dot
    std::string_view mediaType;
};

//! The attachment types the mirror carries.
const std::vector<AttachmentType>& mirrorAttachmentTypes();

//! A note: the name ends in ".md", in any letter case.
bool isNoteName(std::string_view name);
//! The media type of an attachment name (its extension, in lower case, is in the table), else nothing.
std::optional<std::string_view> attachmentMediaType(std::string_view name);
//! A segment the walk and the path rule never enter: empty, starting with a dot, or "node_modules".
bool isSkippedSegment(std::string_view segment);

//! True when the relative `path` is outside the mirror for notes.
bool mirrorSkips(std::string_view path);
//! True when the relative `path` is outside the mirror for attachments.
bool mirrorAttachmentSkips(std::string_view path);

//! The root made canonical: it must be absolute ("ayna klasörü mutlak yol olmalı") and an
//! existing folder ("ayna klasörü yok: {root}").
common::Result<std::filesystem::path> checkMirrorRoot(const std::string& root);

//! Where a relative path leads inside a canonical root, as segments relative to the root with every
//! symbolic link on the way resolved (at the time of the check). Fails with "aynaya girmeyen
//! yol: {path}" when the path is outside the mirror for `kind`, and with "klasör dışı yol: {path}"
//! when it resolves to the root itself or out of it.
common::Result<std::vector<std::string>> mirrorFile(const std::filesystem::path& root, std::string_view path,
                                                    MirrorKind kind);

}  // namespace velkarin::node_core

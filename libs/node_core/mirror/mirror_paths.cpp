/*
 * Decides which relative paths the mirror accepts and turns an accepted one into segments under a
 * canonical root. A path has its backslashes made into slashes. It is then checked by shape (not
 * absolute, no skipped segment) and by kind (a note name or a listed attachment extension).
 * mirrorFile then joins it onto the root and resolves links, refusing anything that lands on the
 * root or outside it. checkMirrorRoot supplies that canonical root.
 */
#include "mirror_paths.hpp"

#include <algorithm>
#include <system_error>

#include "mirror_texts.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;

namespace {

// ASCII-only lower casing; every other byte, including those of UTF-8 sequences, stays as it is.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string slashed(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Splits on every slash and keeps empty pieces: "a//b" gives "a", "", "b", and "a/" ends in an
// empty segment, which the skip rule then refuses.
std::vector<std::string_view> segmentsOf(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        out.push_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

// Only an ASCII letter followed by a colon counts, so "c:x.md" is refused here while "1:x.md" is
// not.
bool hasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The shape rule shared by both kinds, on a path whose backslashes are already slashes.
bool outsideByShape(std::string_view path) {
    if (path.empty() || path.front() == '/' || hasDriveLetter(path)) return true;
    for (auto segment : segmentsOf(path))
        if (isSkippedSegment(segment)) return true;
    return false;
}

std::string_view lastSegment(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

const std::vector<AttachmentType>& mirrorAttachmentTypes() {
    static const std::vector<AttachmentType> types = {
        {"png", "image/png"},       {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},       {"webp", "image/webp"},   {"avif", "image/avif"},
        {"bmp", "image/bmp"},       {"svg", "image/svg+xml"}, {"pdf", "application/pdf"},
        {"mp3", "audio/mpeg"},      {"m4a", "audio/mp4"},     {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},       {"mp4", "video/mp4"},     {"webm", "video/webm"},
        {"mov", "video/quicktime"},
    };
    return types;
}

bool isNoteName(std::string_view name) {
    return name.size() >= 3 && name[name.size() - 3] == '.' && lower(name[name.size() - 2]) == 'm' &&
           lower(name.back()) == 'd';
}

std::optional<std::string_view> attachmentMediaType(std::string_view name) {
    const size_t dot = name.rfind('.');
    // More than four characters after the last dot cannot match any table entry, so the
    // lower-casing loop is skipped; "x.jpeg" passes with exactly four.
    if (dot == std::string_view::npos || name.size() - dot - 1 > 4) return std::nullopt;
    std::string extension;
    for (char c : name.substr(dot + 1)) extension += lower(c);
    for (const auto& type : mirrorAttachmentTypes())
        if (type.extension == extension) return type.mediaType;
    return std::nullopt;
}

// "." and ".." both start with a dot, so this single test also keeps a path from climbing out of
// the root by its segments.
bool isSkippedSegment(std::string_view segment) {
    return segment.empty() || segment.front() == '.' || segment == "node_modules";
}

bool mirrorSkips(std::string_view path) {
    const std::string p = slashed(path);
    return outsideByShape(p) || !isNoteName(lastSegment(p));
}

bool mirrorAttachmentSkips(std::string_view path) {
    const std::string p = slashed(path);
    return outsideByShape(p) || !attachmentMediaType(lastSegment(p));
}

common::Result<fs::path> checkMirrorRoot(const std::string& root) {
    const fs::path given(root);
    if (!given.is_absolute()) return common::fail(std::string(mirror_texts::kRootNotAbsolute));
    std::error_code ec;
    fs::path canonical = fs::canonical(given, ec);
    if (ec || !fs::is_directory(canonical, ec)) return common::fail(mirror_texts::rootMissing(root));
    return canonical;
}

common::Result<std::vector<std::string>> mirrorFile(const fs::path& root, std::string_view path,
                                                    MirrorKind kind) {
    // For Any, a path is refused only when it is neither a note nor an attachment, so "a/b.md" and
    // "a/b.png" both pass.
    const bool outside = kind == MirrorKind::Note         ? mirrorSkips(path)
                         : kind == MirrorKind::Attachment ? mirrorAttachmentSkips(path)
                                                          : mirrorSkips(path) && mirrorAttachmentSkips(path);
    if (outside) return common::fail(mirror_texts::notInMirror(path));

    const std::string withSlashes = slashed(path);  // the segments below point into it
    fs::path joined = root;
    for (auto segment : segmentsOf(withSlashes)) joined /= std::string(segment);
    std::error_code ec;
    // weakly_canonical resolves links over the part of the path that exists and keeps the rest
    // lexically, so a file not yet written still gets segments.
    const fs::path resolved = fs::weakly_canonical(joined, ec);
    if (ec) return common::fail(mirror_texts::outsideFolder(path));
    const fs::path relative = resolved.lexically_relative(root);
    // Empty or "." means the root itself; a leading ".." means a link led out. With root /v and a
    // link a -> /etc, "a/x.md" resolves to /etc/x.md, whose relative path "../etc/x.md" is
    // refused.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." || relative == ".")
        return common::fail(mirror_texts::outsideFolder(path));
    std::vector<std::string> segments;
    for (const auto& part : relative) segments.push_back(part.string());
    return segments;
}

}  // namespace velkarin::node_core

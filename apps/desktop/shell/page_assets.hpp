#pragma once
// The embedded pages (apps/desktop/pages), stored compressed with brotli and served from the
// shell's own asset origin with the pages' content-security policy.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkarin::desktop {

struct PageAsset {
    std::string_view path;   //!< served path, "/pair.html"
    std::string_view bytes;  //!< the file compressed with brotli
};

//! Every embedded file (defined in the generated source).
std::span<const PageAsset> embedded_pages();

//! The scripts the shell itself injects into its pages, stored as they stand ("/invoke.js").
std::span<const PageAsset> shell_scripts();

//! What the asset origin answers for one request.
struct AssetResponse {
    unsigned status = 404;
    std::string content_type;
    std::string body;
    std::string content_security_policy;
};

//! The answer for `path` (query and fragment already removed): 200 with the decompressed file,
//! its type and the policy for the product's web domain, or 404.
AssetResponse serve_asset(std::string_view path);

//! Content type by extension ("text/html; charset=utf-8", …).
std::string_view page_content_type(std::string_view path);

//! The decompressed bytes of a brotli stream, or nothing when it is damaged.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace velkarin::desktop

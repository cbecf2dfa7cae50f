/*
 * Answers requests on the pages' asset origin. serve_asset finds the embedded entry whose path
 * matches exactly, decompresses it with brotli_decompress and types it with page_content_type. An
 * unknown path and a damaged entry both end in the same 404, and every answer carries the
 * content-security policy for web_domain().
 */
#include "shell/page_assets.hpp"

#include <brotli/decode.h>

#include "app/app_info.hpp"

namespace velkarin::desktop {

std::string_view page_content_type(std::string_view path) {
    // The first suffix that matches wins, and case counts, so "/A.HTML" falls through to
    // application/octet-stream.
    const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
    };
    for (const auto& [extension, type] : kTypes)
        if (path.ends_with(extension)) return type;
    return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
    auto* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) return std::nullopt;
    std::string out;
    size_t available_in = compressed.size();
    const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    BrotliDecoderResult result;
    // Each pass decodes into a 16 KiB buffer, and the loop goes on only while the decoder wants
    // more room. All input is given at once, so a truncated stream stops with NEEDS_MORE_INPUT and
    // becomes nothing, just as an error does.
    do {
        char buffer[16384];
        size_t available_out = sizeof buffer;
        auto* next_out = reinterpret_cast<uint8_t*>(buffer);
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out,
                                               nullptr);
        out.append(buffer, sizeof buffer - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

AssetResponse serve_asset(std::string_view path) {
    for (const auto& asset : embedded_pages()) {
        if (asset.path != path) continue;
        auto body = brotli_decompress(asset.bytes);
        // A damaged entry stops the search and falls to the 404 instead of trying other entries.
        if (!body) break;
        return {200, std::string(page_content_type(path)), std::move(*body),
                content_security_policy(web_domain())};
    }
    return {404, "text/plain; charset=utf-8", "not found", content_security_policy(web_domain())};
}

}  // namespace velkarin::desktop

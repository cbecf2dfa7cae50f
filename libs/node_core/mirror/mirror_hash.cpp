/*
 * Computes two kinds of content hash: a note's over its text re-decoded as UTF-8 with CR LF pairs
 * collapsed, and an attachment's over its raw bytes.
 */
#include "mirror_hash.hpp"

#include <algorithm>

#include "velkarin/common/sha256.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node_core {

std::string noteSha(std::string bytes) {
    common::Utf8StreamDecoder decoder;
    std::string text = decoder.feed(std::move(bytes));
    text += decoder.finish();
    if (text.find('\r') != std::string::npos) {
        // CR LF → LF in place; a lone CR stays.
        size_t out = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            // Only the CR of a pair is dropped: "a\r\r\nb" keeps its first CR and becomes
            // "a\r\nb".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            text[out++] = text[i];
        }
        text.resize(out);
    }
    return common::sha256Hex(text);
}

std::string bytesSha(std::string_view bytes) {
    return common::sha256Hex(bytes);
}

}  // namespace velkarin::node_core

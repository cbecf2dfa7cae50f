/*
 * Implements the store's read and write. Read maps a missing file to an empty list. Every other
 * failure becomes a failure with a message: a folder in the way, an I/O error, a codec refusal or
 * bad JSON. Write wraps the keys in the versioned object, seals it and replaces the file
 * atomically. The codec is optional: with no open or seal function the text passes through
 * unchanged.
 */
#include "key_store.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "key_texts.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::node_core::keys {

namespace fs = std::filesystem;

common::Result<json::array> FileKeyStore::read() const {
    std::error_code ec;
    const auto status = fs::status(file_, ec);
    // Only a missing file means no keys; a status error of any other kind falls through to the
    // open below, which reports it.
    if (status.type() == fs::file_type::not_found) return json::array{};
    if (status.type() == fs::file_type::directory)
        return common::fail(texts::storeUnreadable(file_, "bir klasör"));
    std::ifstream in(file_, std::ios::binary);
    if (!in) return common::fail(texts::storeUnreadable(file_, std::strerror(errno)));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return common::fail(texts::storeUnreadable(file_, "okuma hatası"));

    std::string plain = text.str();
    // The codec opens the raw text before parsing, so a seal that cannot be opened fails here,
    // ahead of any JSON check.
    if (codec_.open) {
        auto opened = codec_.open(plain);
        if (!opened) return common::fail(opened.message());
        plain = std::move(opened).value();
    }
    auto parsed = common::parseJson(plain);
    if (!parsed) return common::fail(texts::storeCorrupt(file_, parsed.message()));
    const auto* keys = parsed->is_object() ? parsed->get_object().if_contains("keys") : nullptr;
    if (!keys || !keys->is_array()) return json::array{};
    return keys->get_array();
}

common::Status FileKeyStore::write(const json::array& keys) const {
    // Every write stamps version 1, whatever the file held before.
    std::string text = common::stringifyJson(json::object{{"v", 1}, {"keys", keys}});
    if (codec_.seal) {
        auto sealed = codec_.seal(text);
        if (!sealed) return common::fail(sealed.message());
        text = std::move(sealed).value();
    }
    common::AtomicWriteOptions options;
    options.mode = 0600;
    options.dirMode = 0700;
    return common::atomicWriteFile(file_, text, options);
}

fs::path keyStoreFile(const fs::path& settingsFile) {
    return settingsFile.parent_path() / "api-keys.json";
}

std::shared_ptr<FileKeyStore> fileKeyStore(fs::path file, KeyCodec codec) {
    return std::make_shared<FileKeyStore>(std::move(file), std::move(codec));
}

}  // namespace velkarin::node_core::keys

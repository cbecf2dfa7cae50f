#pragma once
// The key store file: {"v": 1, "keys": [records]}, passed through a codec that seals it at rest.
//
// read() and write() block (file I/O, and the codec may ask the desktop's Secret Service): callers
// on the event loop run them on the worker pool, one at a time (see KeyService).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core::keys {

namespace json = common::json;

//! Turns the file's text into its sealed form and back. `open` accepts the text of an unsealed
//! file (plain JSON) as it is, so that such a file is sealed at its next write.
struct KeyCodec {
    std::function<common::Result<std::string>(const std::string& text)> seal;
    std::function<common::Result<std::string>(const std::string& text)> open;
};

class FileKeyStore {
  public:
    FileKeyStore(std::filesystem::path file, KeyCodec codec)
        : file_(std::move(file)), codec_(std::move(codec)) {}

    //! The stored records. A missing file (or one without a `keys` array) holds no keys. A file that
    //! cannot be read, opened or parsed is a failure naming the reason, so that no write replaces a
    //! store that is merely out of reach.
    [[nodiscard]] common::Result<json::array> read() const;
    //! Replaces the file (sealed, atomically, mode 0600 in a folder made 0700 when it is new).
    [[nodiscard]] common::Status write(const json::array& keys) const;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    KeyCodec codec_;
};

//! `api-keys.json` beside the settings file `settingsFile`.
std::filesystem::path keyStoreFile(const std::filesystem::path& settingsFile);

std::shared_ptr<FileKeyStore> fileKeyStore(std::filesystem::path file, KeyCodec codec = {});

}  // namespace velkarin::node_core::keys

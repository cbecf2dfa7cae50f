#pragma once
// The devpanel page, compiled in from the files of apps/devpanel/page (see cmake/embed_files.cmake).
#include <span>
#include <string_view>

namespace velkarin::devpanel {

struct PageAsset {
    std::string_view path;   //!< served path, "/index.html"
    std::string_view bytes;  //!< the file's content
};

//! Every embedded file (defined in the generated source).
std::span<const PageAsset> pageAssets();

//! The asset served at `path` ("/" is "/index.html"), or null.
const PageAsset* findPageAsset(std::string_view path);

//! Content type for a served path, by its extension.
std::string_view pageContentType(std::string_view path);

}  // namespace velkarin::devpanel

/*
 * Holds the failure and status texts the mirror sends to the panel, as constants or small builders
 * that append a path, root or operation name after a fixed prefix.
 */
#pragma once
// Texts the workspace mirror fails with (sent to the panel in the call's answer).
#include <string>
#include <string_view>

namespace velkarin::node_core::mirror_texts {

inline constexpr std::string_view kPausedMirror = "Masaüstü uygulamasında Duraklat açık; ayna eşitlemesi bekliyor.";
// Ends in a colon and a space, so the reason is appended directly after it.
inline constexpr std::string_view kInvalidMirror = "geçersiz ayna çağrısı: ";
inline constexpr std::string_view kUnfinished = "ayna çağrısı tamamlanmadı";

// The operation name follows a fixed prefix and a middle dot.
inline std::string mirrorActivity(std::string_view op) {
    return "ayna · " + std::string(op);
}

inline constexpr std::string_view kRootNotAbsolute = "ayna klasörü mutlak yol olmalı";

inline std::string rootMissing(std::string_view root) {
    return "ayna klasörü yok: " + std::string(root);
}
inline std::string notInMirror(std::string_view path) {
    return "aynaya girmeyen yol: " + std::string(path);
}
inline std::string outsideFolder(std::string_view path) {
    return "klasör dışı yol: " + std::string(path);
}
inline std::string attachmentTooLarge(std::string_view path) {
    return "ek çok büyük: " + std::string(path);
}

}  // namespace velkarin::node_core::mirror_texts

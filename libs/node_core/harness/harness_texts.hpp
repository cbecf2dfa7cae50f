/*
 * Holds the messages that the harness's local tools return to the model or print for the panel:
 * constants for fixed texts, and small functions that put a path, reason, count or name into a
 * message. local_files.cpp builds its failures with fileFailure and the protection texts.
 * local_tools.cpp uses the unknown-tool, hook and failure prefixes to shape the final output of a
 * call. Nothing is stored, and each function returns a new string.
 */
#pragma once
// Texts of the API agent harness's tools, as the model and the panel see them.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkarin::node::harness::tool_texts {

inline constexpr std::string_view kPathRequired = "yol gerekli";
inline std::string outsideWorkDir(std::string_view path) {
    return "çalışma klasörünün dışı: " + std::string(path);
}

// The common shape of a file failure in local_files.cpp: the path as the model wrote it, then the
// reason from the system or the filesystem library.
inline std::string fileFailure(std::string_view path, std::string_view reason) {
    return std::string(path) + ": " + std::string(reason);
}
inline constexpr std::string_view kNotRegularFile = "normal bir dosya değil";
inline constexpr std::string_view kContentRequired = "content gerekli";

// readFileTool puts this marker on a new line after the cut content.
inline constexpr std::string_view kTruncated = "…(kesildi)";
inline constexpr std::string_view kEmptyFolder = "(boş)";
inline constexpr std::string_view kNeedleRequired = "aranacak metin gerekli";
inline constexpr std::string_view kNoMatch = "(eşleşme yok)";
// bytes is the size of the content in bytes, not in characters.
inline std::string written(std::string_view relative, size_t bytes) {
    return "yazıldı: " + std::string(relative) + " (" + std::to_string(bytes) + " bayt)";
}
inline constexpr std::string_view kOldStringMissing = "old_string dosyada yok";
// count is the number of non-overlapping hits that editFileTool found, and it is at least 2
// whenever this is built.
inline std::string oldStringRepeated(size_t count) {
    return "old_string " + std::to_string(count) + " kez geçiyor; daha uzun bir parça ver";
}
inline std::string edited(std::string_view relative) {
    return "düzenlendi: " + std::string(relative);
}
inline std::string exitCode(std::string_view code) {
    return "[çıkış kodu " + std::string(code) + "]";
}
inline std::string commandNotStarted(std::string_view message) {
    return "komut başlatılamadı: " + std::string(message);
}

inline std::string protectedFile(std::string_view reason, std::string_view path) {
    return "korunan dosya düzenlenemez (" + std::string(reason) + "): " + std::string(path);
}
inline std::string configUnverifiable(std::string_view path) {
    // Used when a protected linter configuration path cannot be examined, so the write is blocked
    // without knowing whether the file exists.
    return "yapılandırma doğrulanamadı, yazma engellendi: " + std::string(path);
}
// Used only when a protected linter configuration already exists; creating a new one does not
// reach this text.
inline std::string existingLinterConfig(std::string_view reason, std::string_view path) {
    return "mevcut " + std::string(reason) + " üzerine yazılamaz: " + std::string(path);
}
inline std::string unresolvableLink(std::string_view path) {
    return "çözülemeyen sembolik bağ düzenlenemez: " + std::string(path);
}
inline std::string linkToProtected(std::string_view reason, std::string_view path) {
    return "sembolik bağ korunan dosyayı hedefliyor (" + std::string(reason) + "): " + std::string(path);
}

// runLocalToolCall returns this as ordinary output, without the failure prefix.
inline std::string unknownTool(std::string_view name) {
    return "bilinmeyen araç: " + std::string(name);
}
// Starts the line of hook warnings written to stderr; the warnings follow it, joined by " | ".
inline constexpr std::string_view kHookWarningLinePrefix = "[hookify:uyarı] ";
// Starts the output that the model gets in place of the result of a blocked tool; the block
// reasons follow it, joined by " | ".
inline constexpr std::string_view kHookBlockedPrefix = "ENGELLENDİ (Hookify): ";
// Heading of the warning list appended after a tool's output, with one "- " line per warning under
// it.
inline constexpr std::string_view kHookWarningAppendix = "[hookify-uyarı]";
// Put in front of the error message of a tool that failed.
inline constexpr std::string_view kToolFailedPrefix = "HATA: ";

inline std::string officeStatus(unsigned status) {
    return "ruze MCP " + std::to_string(status);
}
inline constexpr std::string_view kOfficeError = "ruze MCP hatası";
inline constexpr std::string_view kOfficeUnreadable = "ruze MCP yanıtı okunamadı";
inline constexpr std::string_view kOfficeCancelled = "ruze MCP isteği iptal edildi";

}  // namespace velkarin::node::harness::tool_texts

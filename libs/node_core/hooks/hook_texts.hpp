#pragma once
// Every text the hook checks show to agents (through a CLI's standard error or a tool's output) and
// to panel users, kept in one place for review. The Turkish wording and punctuation are part of the
// contract with the office's agents. The built-in rules' own texts live with the rules.
#include <string>
#include <string_view>

namespace velkarin::node_core::texts {

// Headings of a hook program's report on standard error; each line below is "- <text>".
inline constexpr std::string_view kWarnHeading = "[hookify:uyarı]";
inline constexpr std::string_view kBlockHeading = "[hookify:engel]";

// Prefix of a blocking rule's warning in a dry run.
inline constexpr std::string_view kDryRunPrefix = "[dry-run] ";

// Hook program: a protected file name or path segment.
inline std::string protectedFileBlocked(std::string_view what, std::string_view path) {
    return "Korunan dosya/yapılandırma düzenlenemez (" + std::string(what) + "): " + std::string(path);
}

// Node check: a protected configuration or tool configuration file.
inline std::string protectedConfigBlocked(std::string_view reason, std::string_view path) {
    return "Korunan yapılandırma/linter dosyası değiştirilemez (" + std::string(reason) +
           "): " + std::string(path);
}

// Suppression directives found in written code: in the hook program, and in the node's own check.
inline std::string suppressionInHookProgram(std::string_view matches) {
    return "Tip/lint susturma yönergesi algılandı (" + std::string(matches) +
           "); bastırmak yerine kök nedeni düzelt.";
}
inline std::string suppressionInNodeCheck(std::string_view matches) {
    return "Kod değişikliği tip/lint susturma yönergesi içeriyor (" + std::string(matches) +
           "); bastırmak yerine kök nedeni düzelt.";
}

// Regular expression failures in the node's evaluation (listed in `errors` after "<rule id>: ").
inline constexpr std::string_view kRegexTimedOut = "regex zaman aşımı (değerlendirme sınırı aşıldı)";
inline std::string regexFailed(std::string_view why) {
    return "regex hatası: " + std::string(why);
}

// The deny hook of the agy home: its whole answer on standard output.
inline constexpr std::string_view kDenyReason =
    "Ruze politikasi: bu yerlesik arac kapali; office-mcp araclarini kullan.";

// A hook file whose configuration cannot be read (written under kBlockHeading).
inline std::string hookFileUnreadable(std::string_view path, std::string_view why) {
    return "Kanca dosyası okunamadı (" + std::string(why) + "): " + std::string(path);
}
inline constexpr std::string_view kHookFileNotObject = "JSON nesnesi değil";
inline constexpr std::string_view kHookFileUnknownKind = "bilinmeyen kanca türü";
inline std::string hookFileBadMember(std::string_view member) {
    return "\"" + std::string(member) + "\" alanı geçersiz";
}

}  // namespace velkarin::node_core::texts

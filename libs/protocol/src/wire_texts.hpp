#pragma once
// Texts of the wire rules: the problem messages that validation of panel messages, hook rules and
// bot manifests reports. They reach the panel user inside "geçersiz …: {problem}" answers, so they
// are Turkish and kept here for review.
#include <string>
#include <string_view>

namespace velkarin::protocol::texts {

// The schema toolkit's own wording, for rules that carry no message of their own.
inline constexpr std::string_view kRequired = "gerekli";
inline constexpr std::string_view kNotText = "metin olmalı";
inline constexpr std::string_view kNotInteger = "tam sayı olmalı";
inline constexpr std::string_view kNotNumber = "sayı olmalı";
inline constexpr std::string_view kNotBoolean = "true ya da false olmalı";
inline constexpr std::string_view kNotObject = "nesne olmalı";
inline constexpr std::string_view kNotArray = "dizi olmalı";
inline constexpr std::string_view kUnknownMember = "tanınmayan alan";
inline constexpr std::string_view kBadFormat = "biçimi geçersiz";

inline std::string atLeastChars(const std::string& n) {
    return "en az " + n + " karakter olmalı";
}
inline std::string atMostChars(const std::string& n) {
    return "en çok " + n + " karakter olmalı";
}
inline std::string atLeast(const std::string& n) {
    return "en az " + n + " olmalı";
}
inline std::string atMost(const std::string& n) {
    return "en çok " + n + " olmalı";
}
inline std::string atLeastItems(const std::string& n) {
    return "en az " + n + " öğe olmalı";
}
inline std::string atMostItems(const std::string& n) {
    return "en çok " + n + " öğe olmalı";
}
inline std::string atLeastEntries(const std::string& n) {
    return "en az " + n + " girdi olmalı";
}
inline std::string atMostEntries(const std::string& n) {
    return "en çok " + n + " girdi olmalı";
}
inline std::string oneOf(const std::string& choices) {
    return "şunlardan biri olmalı: " + choices;
}

// Shared value forms.
inline constexpr std::string_view kRelativeFolder = "yol göreli olmalı ve klasörün dışına çıkmamalı";
inline constexpr std::string_view kNotUrl = "geçerli bir adres (URL) olmalı";
inline constexpr std::string_view kNotHttpUrl = "http ya da https adresi olmalı";
inline constexpr std::string_view kNotBase64 = "base64 olmalı";

// Hook rules.
inline constexpr std::string_view kHookRuleId = "kural kimliği küçük harf, rakam, - ya da _ (2-64 karakter)";
inline constexpr std::string_view kRegexEmpty = "desen boş olamaz";
inline std::string regexTooLong(size_t max) {
    return "desen en fazla " + std::to_string(max) + " karakter olabilir";
}
inline constexpr std::string_view kRegexBackReference =
    "geri referans (\\1..\\9) güvenli olmadığı için desteklenmiyor";
inline constexpr std::string_view kRegexBacktracking = "desen üstel geri izleme (ReDoS) riski taşıyor";
inline std::string regexInvalid(const std::string& message) {
    return "geçersiz regex: " + message;
}

// Bot manifests and runs.
inline constexpr std::string_view kBotName = "küçük harf, rakam ve tire (ör. fiyat-takip)";
inline constexpr std::string_view kSemver = "sürüm semver olmalı (ör. 1.0.0)";
inline std::string invalidSite(std::string_view first80) {
    return "geçersiz site: " + std::string(first80) + " (yalnız https:// kökeni; yol yok)";
}
inline constexpr std::string_view kCredentialFieldRepeated = "alan adları tekrar edemez";
inline constexpr std::string_view kCredentialNameRepeated = "giriş bilgisi adları tekrar edemez";
inline constexpr std::string_view kInvalidCron = "geçersiz cron ifadesi";
inline std::string botOutputTooLarge(size_t kib) {
    return "çıktı en çok " + std::to_string(kib) + " KB JSON";
}

// Cron expressions (our own wording: the manifest reports kInvalidCron, these say why).
inline constexpr std::string_view kCronEmpty = "cron ifadesi boş";
inline std::string cronFieldCount(size_t n) {
    return "cron ifadesi 5 alan olmalı (dakika saat ayın-günü ay haftanın-günü); " + std::to_string(n) +
           " alan var";
}
inline std::string cronUnknownShortcut(std::string_view s) {
    return "bilinmeyen cron kısayolu: " + std::string(s);
}
inline std::string cronBadItem(std::string_view field, std::string_view item) {
    return std::string(field) + " alanı geçersiz: \"" + std::string(item) + "\"";
}
inline std::string cronOutOfRange(std::string_view field, int min, int max, std::string_view item) {
    return std::string(field) + " alanı " + std::to_string(min) + "-" + std::to_string(max) +
           " aralığında olmalı: \"" + std::string(item) + "\"";
}
inline std::string cronReversedRange(std::string_view field, std::string_view item) {
    return std::string(field) + " alanında aralık ters: \"" + std::string(item) + "\"";
}
inline std::string cronBadStep(std::string_view field, int max, std::string_view item) {
    return std::string(field) + " alanında adım 1-" + std::to_string(max) + " olmalı: \"" +
           std::string(item) + "\"";
}
inline constexpr std::string_view kCronImpossibleDay =
    "ayın günü seçilen aylarda hiç yok; ifade hiç çalışmaz";
inline constexpr std::string_view kCronMinute = "dakika";
inline constexpr std::string_view kCronHour = "saat";
inline constexpr std::string_view kCronDayOfMonth = "ayın günü";
inline constexpr std::string_view kCronMonth = "ay";
inline constexpr std::string_view kCronDayOfWeek = "haftanın günü";

// Key calls.
inline constexpr std::string_view kKeyFieldsTooMany = "en çok 10 alan";

// Node messages: the name announced when the host has none.
inline constexpr std::string_view kUnnamedDevice = "cihaz";

}  // namespace velkarin::protocol::texts

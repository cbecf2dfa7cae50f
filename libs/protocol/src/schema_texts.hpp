#pragma once
// The schema toolkit's own wording for problems whose rule carries no message of its own. The
// texts reach the panel user inside "geçersiz …: {problem}" answers, so they are Turkish.
#include <string>
#include <string_view>

namespace velkarin::protocol::texts {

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

}  // namespace velkarin::protocol::texts

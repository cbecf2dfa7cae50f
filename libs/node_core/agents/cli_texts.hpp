#pragma once
// Every text the CLI drivers put in front of the panel, the user or the agents, kept in one place
// for review. The Turkish wording and punctuation are part of the contract with the panel and the
// office agents ("{name}" marks a value filled in at run time).
#include <string_view>

namespace velkarin::node_core::cli_texts {

// Turn set-up refusals.
inline constexpr std::string_view kTimeOutOfRange = "Süre 1..{max} saniye aralığında olmalı: {timeoutSec}";
inline constexpr std::string_view kPromptTooLarge =
    "Prompt cok buyuk: {bytes} bayt > {limit} (Linux MAX_ARG_STRLEN siniri).";
inline constexpr std::string_view kPromptTooLongWindows =
    "Prompt Windows komut satırına sığmıyor: {length} karakter > {limit} (agy promptu argv'den alır).";
inline constexpr std::string_view kLeadingDash =
    "{field} \"-\" ile başlayamaz (CLI onu seçenek sanar): {value}";

// agy agent profiles: descriptions and instruction paragraphs.
inline constexpr std::string_view kKararDescription =
    "Ruze karar turu. Araç kullanmaz; bağlam paketini okuyup istenen biçimde cevap verir.";
inline constexpr std::string_view kIsDescription =
    "Ruze iş turu. Dosya, komut ve ofis MCP araçlarıyla görev paketindeki işi yapar.";
inline constexpr std::string_view kIsUzmanDescription =
    "Ruze iş turu. Dosya, komut ve ofis MCP araçlarıyla işi yapar; gerekirse uzman kartı açar.";
inline constexpr std::string_view kKararInstructions =
    "Sen bir ofis ajanısın. Araç kullanma. Kullanıcı mesajındaki bağlam paketini oku ve paketin son "
    "bölümünde istenen biçimde cevap ver.";
inline constexpr std::string_view kIsInstructions =
    "Sen bir ofis ajanısın. Kullanıcı mesajındaki görev paketini izle. Çalışma alanın /workspace. Ruze "
    "araçları \"office\" MCP sunucusunda; call_mcp_tool ile çağır. İş bitince paketin son bölümünde istenen "
    "biçimde cevap ver.";
inline constexpr std::string_view kIsUzmanInstructions =
    "Sen bir ofis şefisin. Kullanıcı mesajındaki görev paketini izle. Çalışma alanın /workspace. Ruze "
    "araçları \"office\" MCP sunucusunda; call_mcp_tool ile çağır. Paketteki \"Uzman kartların\" "
    "listesindeki uzmanları invoke_subagent ile açabilirsin (TypeName = kart kimliği). İş bitince paketin "
    "son bölümünde istenen biçimde cevap ver.";

}  // namespace velkarin::node_core::cli_texts

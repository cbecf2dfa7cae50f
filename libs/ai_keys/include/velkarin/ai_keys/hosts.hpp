#pragma once
// The providers' public API origins. Tests reach stand-ins under the same names through the HTTP
// client's connect-to table, so these stay the production values.
#include <string_view>

namespace velkarin::ai_keys::hosts {

inline constexpr std::string_view kOpenAi = "https://api.openai.com";
inline constexpr std::string_view kAnthropic = "https://api.anthropic.com";
inline constexpr std::string_view kGoogle = "https://generativelanguage.googleapis.com";
inline constexpr std::string_view kDeepSeek = "https://api.deepseek.com";
inline constexpr std::string_view kXai = "https://api.x.ai";
inline constexpr std::string_view kXaiManagement = "https://management-api.x.ai";
inline constexpr std::string_view kOllamaLocal = "http://127.0.0.1:11434";
inline constexpr std::string_view kOpenRouter = "https://openrouter.ai";
inline constexpr std::string_view kGroq = "https://api.groq.com";
inline constexpr std::string_view kMistral = "https://api.mistral.ai";
inline constexpr std::string_view kMoonshotGlobal = "https://api.moonshot.ai";
inline constexpr std::string_view kMoonshotChina = "https://api.moonshot.cn";
inline constexpr std::string_view kZai = "https://api.z.ai";
inline constexpr std::string_view kCerebras = "https://api.cerebras.ai";

}  // namespace velkarin::ai_keys::hosts

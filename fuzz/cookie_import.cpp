// Cookie import on arbitrary text, both formats (the first byte picks the allowlist), and the
// site lookup on the resulting jar.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridges/cookie_jar.hpp"

using namespace velkarin::node_core;

// Each run imports one piece of text into a fresh jar, so runs share no state.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::vector<std::vector<std::string>> allowlists{
        {"example.com"}, {".Example.COM", "shop.test"}, {""}, {"com", "a.b.c.d"}};
    // The first byte picks one of the four allowlists by remainder, and the rest of the input is
    // the text to import.
    const auto& allowed = allowlists[data[0] % allowlists.size()];
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);

    CookieJar jar;
    auto result = jar.importIsolated(raw, allowed);
    // Text the importer refuses ends the run without further checks.
    if (!result) return 0;
    // Every imported cookie has exactly one preview entry, and the jar holds no more cookies than
    // the count reported.
    if (result->importedCount != result->redactedPreview.size()) __builtin_trap();
    if (jar.size() > result->importedCount) __builtin_trap();
    // No domain outside the chosen allowlist may reach the jar.
    for (const auto& domain : jar.domains())
        if (!cookieDomainAllowed(domain, allowed)) __builtin_trap();
    (void)velkarin::common::stringifyJson(result->toJson());
    (void)jar.cookiesForSites({std::string(raw.substr(0, 64)), "https://www.example.com/x"});
    return 0;
}

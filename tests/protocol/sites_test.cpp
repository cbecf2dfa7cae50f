/*
 * Checks normalizeBotSite, which reduces a bot site to a bare origin or refuses it with a fixed
 * message that quotes the input. Accepted forms are https origins and http origins on loopback
 * names and addresses. Normalisation lowercases the scheme and host, drops the trailing slash and
 * the scheme's default port, and compresses IPv6 literals. A leading "*." wildcard is allowed over
 * at least two labels.
 */
#include "velkarin/protocol/sites.hpp"

#include <gtest/gtest.h>

namespace velkarin::protocol {
namespace {

// Builds the exact refusal wording, so each refused site must be quoted back unchanged (or
// shortened as in the last test).
std::string invalid(const std::string& site) {
    return "geçersiz site: " + site + " (yalnız https:// kökeni; yol yok)";
}

TEST(Sites, NormalisesOrigins) {
    // The default ports are dropped: 443 for https and 80 for http. Other ports are kept.
    // "0:0:0:0:0:0:0:1" compresses to "::1", and hex digits in IPv6 literals are lowercased.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com", "https://example.com"},
        {"https://example.com/", "https://example.com"},
        {"HTTPS://Example.COM", "https://example.com"},
        {"https://example.com:443", "https://example.com"},
        {"https://example.com:8443", "https://example.com:8443"},
        {"https://api.example.co.uk", "https://api.example.co.uk"},
        {"https://*.example.com", "https://*.example.com"},
        {"https://*.Example.com:8443/", "https://*.example.com:8443"},
        {"https://*.a.b.example.com", "https://*.a.b.example.com"},
        {"http://localhost", "http://localhost"},
        {"http://localhost:3000", "http://localhost:3000"},
        {"http://LOCALHOST:80", "http://localhost"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://[::1]", "http://[::1]"},
        {"http://[0:0:0:0:0:0:0:1]:9000", "http://[::1]:9000"},
        {"https://[2001:DB8::1]", "https://[2001:db8::1]"},
        {"https://10.0.0.1", "https://10.0.0.1"},
    };
    for (const auto& [site, expected] : cases) {
        SCOPED_TRACE(site);
        // The result is used both as a status (ok, message) and as a value through *r.
        auto r = normalizeBotSite(site);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(*r, expected);
    }
}

TEST(Sites, RefusesWhatIsNoOrigin) {
    const char* cases[] = {
        "example.com",                  // no scheme
        "ftp://example.com",            // other scheme
        "wss://example.com",            //
        "http://example.com",           // plain HTTP off the loopback names
        "http://192.168.1.10",          //
        "http://*.localhost",           // wildcard on plain HTTP
        "https://example.com/path",     // a path
        "https://example.com/a/",       //
        "https://example.com?x=1",      // a query
        "https://example.com/?",        //
        "https://example.com#top",      // a fragment
        "https://user@example.com",     // user information
        "https://user:pw@example.com",  //
        "https://*.com",                // wildcard over a single label
        "https://*.[::1]",              // wildcard over an IPv6 literal
        "https://a.*.example.com",      // wildcard not first
        "https://*example.com",         //
        "https://**.example.com",       //
        "https://",                     // no host
        "https://exa mple.com",         //
        "https://example..com",         //
        "https://example.com:99999",    // port out of range
        "https://example.com:8a",       //
        "https://[::1",                 // unclosed literal
        "https://[zz::1]",              //
        "https://bücher.de",            // outside ASCII
        "https://example.com\\evil",    // a backslash starts a path
    };
    for (const char* site : cases) {
        SCOPED_TRACE(site);
        auto r = normalizeBotSite(site);
        // Prints the normalised value when a site that should be refused is accepted.
        ASSERT_FALSE(r.ok()) << *r;
        EXPECT_EQ(r.message(), invalid(site));
    }
}

// The input is 20 ASCII characters followed by 100 "ğ". The quoted part keeps 80 characters, that
// is 20 + 60 "ğ", which shows the cut counts characters and not bytes (60 "ğ" are 120 bytes).
TEST(Sites, MessageQuotesAtMostEightyCharacters) {
    std::string longSite = "https://example.com/";
    for (int i = 0; i < 100; ++i) longSite += "ğ";
    auto r = normalizeBotSite(longSite);
    ASSERT_FALSE(r.ok());
    std::string first80 = "https://example.com/";
    for (int i = 0; i < 60; ++i) first80 += "ğ";
    EXPECT_EQ(r.message(), invalid(first80));
}

}  // namespace
}  // namespace velkarin::protocol

/*
 * Checks that parseUrl splits an absolute address into a lower-cased scheme and host, a port, a
 * request target and an origin, and that it rejects text that is not such an address. It also
 * checks that isLoopbackHost accepts only a few exact loopback spellings.
 */
#include "velkarin/common/url.hpp"

#include <gtest/gtest.h>

namespace velkarin::common {
namespace {

TEST(Url, SplitsAddressesIntoConnectionParts) {
    struct Case {
        std::string text, scheme, host, port, target, origin;
    };
    // The fragment is dropped from target. An explicit 443 stays in port but is left out of
    // origin. User info is stripped from both host and origin.
    const std::vector<Case> cases = {
        {"https://Panel.Example.com/a/b?x=1#frag", "https", "panel.example.com", "", "/a/b?x=1",
         "https://panel.example.com"},
        {"HTTP://LOCALHOST:3000", "http", "localhost", "3000", "/", "http://localhost:3000"},
        {"https://example.com:443/", "https", "example.com", "443", "/", "https://example.com"},
        {"http://[::1]:8080/x", "http", "[::1]", "8080", "/x", "http://[::1]:8080"},
        {"wss://u:p@host.example/ws", "wss", "host.example", "", "/ws", "wss://host.example"},
    };
    for (const auto& c : cases) {
        auto u = parseUrl(c.text);
        ASSERT_TRUE(u.ok()) << c.text << ": " << u.message();
        EXPECT_EQ(u->scheme, c.scheme) << c.text;
        EXPECT_EQ(u->host, c.host) << c.text;
        EXPECT_EQ(u->port, c.port) << c.text;
        EXPECT_EQ(u->target, c.target) << c.text;
        EXPECT_EQ(u->origin(), c.origin) << c.text;
    }
    // bareHost removes the brackets of an IPv6 literal, while host keeps them.
    EXPECT_EQ(parseUrl("http://[::1]:1/")->bareHost(), "::1");
    EXPECT_TRUE(parseUrl("https://a:b@h/")->hasUserInfo);
}

TEST(Url, RejectsWhatIsNotAnAbsoluteAddress) {
    // 99999 is above the 65535 port range, and an empty port after the colon fails too. The last
    // entry has a loopback address only as the start of a longer dotted name.
    for (const char* bad : {"", "no scheme", "https://", "http://host:99999/", "http://host:/", "http://a b/",
                            "http://127.0.0.1.evil.test:5000/"}) {
        EXPECT_FALSE(parseUrl(bad).ok()) << bad;
    }
}

TEST(Url, LoopbackHosts) {
    // The IPv6 loopback passes with or without brackets.
    for (const char* h : {"localhost", "127.0.0.1", "[::1]", "::1"}) EXPECT_TRUE(isLoopbackHost(h)) << h;
    for (const char* h : {"127.0.0.2", "example.com", "localhost.example.com", "0.0.0.0"})
        EXPECT_FALSE(isLoopbackHost(h)) << h;
}

}  // namespace
}  // namespace velkarin::common

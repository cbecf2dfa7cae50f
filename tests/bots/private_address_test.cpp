/*
 * Tests the private-address classifier and the resolver that decides whether a proxy target may be
 * connected to. isPrivateAddress gets boundary pairs around each range, IPv4-mapped IPv6 forms,
 * bracketed literals and malformed text. resolveTarget is driven through resolveWith, which runs
 * it as a coroutine on a fresh io_context with a one-thread worker pool. Injected NameResolver
 * lambdas count their calls, so the tests can check that literals and loopback names skip lookup,
 * that a name is looked up exactly once, and that empty or throwing lookups become LookupFailed.
 */
#include "bots/private_address.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace velkarin::node_core {
namespace {

TEST(PrivateAddress, KnowsTheRanges) {
    const std::pair<const char*, bool> cases[] = {
        {"0.0.0.0", true},
        {"0.255.1.1", true},
        {"10.0.0.5", true},
        {"10.255.255.255", true},
        {"11.0.0.1", false},
        {"100.63.255.255", false},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.128.0.0", false},
        {"127.0.0.1", true},
        {"127.9.9.9", true},
        {"169.254.169.254", true},
        {"169.255.0.1", false},
        {"172.15.255.255", false},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.0", false},
        {"192.0.0.8", true},
        {"192.0.1.1", false},
        {"192.168.1.1", true},
        {"192.169.0.1", false},
        {"198.17.255.255", false},
        {"198.18.0.1", true},
        {"198.19.255.255", true},
        {"198.20.0.0", false},
        {"224.0.0.1", true},
        {"239.255.255.255", true},
        {"240.0.0.1", true},
        {"255.255.255.255", true},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"223.255.255.255", false},
        {"::", true},
        {"::1", true},
        {"[::1]", true},
        {"::2", false},
        {"fc00::1", true},
        {"fd12:3456::1", true},
        {"fe00::1", false},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"ff02::1", true},
        {"64:ff9b::a00:1", true},
        {"64:ff9b:1::1", false},
        {"2001:db8::1", false},
        {"2606:4700::1111", false},
        {"::ffff:10.0.0.1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:169.254.1.1", true},
        {"::ffff:8.8.8.8", false},
        {"[::ffff:8.8.8.8]", false},
        {"", true},
        {"example.com", true},
        {"10.0.0", true},
        {"[::1", true},
        {"1.2.3.4.5", true},
    };
    for (const auto& [ip, expected] : cases) {
        // SCOPED_TRACE labels any failure with the input string, because one test covers every
        // case.
        SCOPED_TRACE(ip);
        EXPECT_EQ(isPrivateAddress(std::string_view(ip)), expected);
    }
}

// Runs resolveTarget on a fresh loop with a worker pool, as the proxy does.
ResolvedTarget resolveWith(const std::string& host, NameResolver resolver) {
    // Each call gets its own loop and pool, so nothing carries between cases. run() returns once
    // the spawned coroutine and its work are done.
    asio::io_context loop;
    common::WorkerPool workers(1);
    std::optional<ResolvedTarget> result;
    asio::co_spawn(
        loop, [&]() -> asio::awaitable<void> { result = co_await resolveTarget(host, resolver, workers); },
        asio::detached);
    loop.run();
    // If the coroutine never assigned a result, the test fails and a default ResolvedTarget is
    // returned instead of value() throwing.
    EXPECT_TRUE(result.has_value());
    return result.value_or(ResolvedTarget{});
}

TEST(ResolveTarget, TakesLoopbackNamesAndLiteralsWithoutLookingUp) {
    std::atomic<int> lookups = 0;
    NameResolver counting = [&](const std::string&) {
        ++lookups;
        return std::vector<asio::ip::address>{asio::ip::make_address("10.0.0.1")};
    };
    const std::tuple<const char*, ResolvedTarget::Outcome, const char*> cases[] = {
        {"localhost", ResolvedTarget::Outcome::Connect, "127.0.0.1"},
        {"127.0.0.1", ResolvedTarget::Outcome::Connect, "127.0.0.1"},
        {"[::1]", ResolvedTarget::Outcome::Connect, "::1"},
        {"[0:0:0::1]", ResolvedTarget::Outcome::Connect, "::1"},
        {"[::ffff:127.0.0.1]", ResolvedTarget::Outcome::Refused, "::ffff:127.0.0.1"},
        {"8.8.4.4", ResolvedTarget::Outcome::Connect, "8.8.4.4"},
        {"[2001:4860::8888]", ResolvedTarget::Outcome::Connect, "2001:4860::8888"},
        {"127.0.0.2", ResolvedTarget::Outcome::Refused, "127.0.0.2"},
        {"10.1.2.3", ResolvedTarget::Outcome::Refused, "10.1.2.3"},
        {"[fe80::1]", ResolvedTarget::Outcome::Refused, "fe80::1"},
    };
    for (const auto& [host, outcome, address] : cases) {
        SCOPED_TRACE(host);
        const auto target = resolveWith(host, counting);
        EXPECT_EQ(target.outcome, outcome);
        EXPECT_EQ(target.address.to_string(), address);
        if (outcome == ResolvedTarget::Outcome::Refused) {
            // The refusal reason embeds the address in its printed form.
            EXPECT_EQ(target.reason, "özel ağ adresi (" + std::string(address) + ")");
        }
    }
    EXPECT_EQ(lookups, 0);
}

TEST(ResolveTarget, LooksANameUpOnceAndTestsItsFirstAddress) {
    // The first row returns a public address followed by a private one and expects Connect to the
    // public one, which shows that only the first address is tested. An empty answer must give
    // LookupFailed with "no address".
    const std::tuple<std::vector<const char*>, ResolvedTarget::Outcome, const char*> cases[] = {
        {{"93.184.216.34", "10.0.0.1"}, ResolvedTarget::Outcome::Connect, "93.184.216.34"},
        {{"10.0.0.5"}, ResolvedTarget::Outcome::Refused, "özel ağ adresi (10.0.0.5)"},
        {{"127.0.0.1"}, ResolvedTarget::Outcome::Refused, "özel ağ adresi (127.0.0.1)"},
        {{"169.254.169.254"}, ResolvedTarget::Outcome::Refused, "özel ağ adresi (169.254.169.254)"},
        {{"::ffff:10.0.0.1"}, ResolvedTarget::Outcome::Refused, "özel ağ adresi (::ffff:10.0.0.1)"},
        {{"fd00::7"}, ResolvedTarget::Outcome::Refused, "özel ağ adresi (fd00::7)"},
        {{}, ResolvedTarget::Outcome::LookupFailed, "no address"},
    };
    // The third column is the expected address for Connect rows and the expected reason for all
    // the others.
    for (const auto& [addresses, outcome, reason] : cases) {
        SCOPED_TRACE(reason);
        // The counter and the recorded name are fresh per case, so each case must trigger exactly
        // one lookup of "declared.test".
        std::atomic<int> lookups = 0;
        std::string askedFor;
        NameResolver standIn = [&](const std::string& name) {
            ++lookups;
            askedFor = name;
            std::vector<asio::ip::address> out;
            for (const char* a : addresses) out.push_back(asio::ip::make_address(a));
            return out;
        };
        const auto target = resolveWith("declared.test", standIn);
        EXPECT_EQ(lookups, 1);
        EXPECT_EQ(askedFor, "declared.test");
        EXPECT_EQ(target.outcome, outcome);
        if (outcome == ResolvedTarget::Outcome::Connect)
            EXPECT_EQ(target.address.to_string(), reason);
        else
            EXPECT_EQ(target.reason, reason);
    }
}

TEST(ResolveTarget, AFailingLookupIsNoConnection) {
    // The exception's message must become the reason word for word.
    const auto target = resolveWith("nowhere.test", [](const std::string&) -> std::vector<asio::ip::address> {
        throw std::runtime_error("Name or service not known");
    });
    EXPECT_EQ(target.outcome, ResolvedTarget::Outcome::LookupFailed);
    EXPECT_EQ(target.reason, "Name or service not known");
}

TEST(ResolveTarget, TheSystemResolverAnswersFromTheHostsFile) {
    // "localhost" is answered from /etc/hosts: no query leaves the machine.
    const auto found = systemResolve("localhost");
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(found.front().is_loopback());
}

}  // namespace
}  // namespace velkarin::node_core

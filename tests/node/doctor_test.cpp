// `velkarin-node doctor` run as the real binary against the real devpanel and against panels that
// refuse, stay silent, present an untrusted certificate or a wrong clock.
#include <gtest/gtest.h>

#include "devpanel_fixture.hpp"
#include "doctor.hpp"
#include "http_fixture.hpp"
#include "node_cli_fixture.hpp"

namespace velkarin::node {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::HttpFixture;

// Runs 'velkarin-node doctor' as the built binary, using NodeCli for the settings file and the
// process launch, and checks its report line by line. Against the devpanel fixture every check
// passes. A refusing panel, a silent one, an untrusted certificate, an old server clock and a
// closed port each fail one check, with a fix hint on the line under it. pairedWith writes a
// minimal settings file for a URL and a token, and lineOf cuts one report line and its '    → '
// fix line out of stdout. An unpaired node skips the network checks, and bad timeouts exit 2.
class Doctor : public NodeCli {
  protected:
    // The device id is always dev_1, which matches the devpanel registration in the first test.
    void pairedWith(const std::string& url, const std::string& token = "tok") {
        writeConfig(R"({"panelUrl":")" + url + R"(","deviceId":"dev_1","token":")" + token + R"("})");
    }
    //! The output line that starts with `start`, with the fix line under it when there is one.
    static std::string lineOf(const std::string& out, const std::string& start) {
        // A match at the start of a line is searched first through "\n"+start. Only without one is
        // a plain match taken, and a plain match that falls in mid-line yields an empty result.
        const size_t at =
            out.find("\n" + start) != std::string::npos ? out.find("\n" + start) + 1 : out.find(start);
        if (at == std::string::npos || (at != 0 && out[at - 1] != '\n')) return "";
        size_t end = out.find('\n', at);
        const std::string fixPrefix = "    → ";
        // If the next line begins with the four-space arrow prefix, the end moves past that line
        // too, so the result is two lines joined by '\n' without the final newline.
        if (out.compare(end + 1, fixPrefix.size(), fixPrefix) == 0) end = out.find('\n', end + 1);
        return out.substr(at, end - at);
    }
};

TEST_F(Doctor, EveryRequiredCheckPassesAgainstTheDevpanel) {
    testing::DevpanelFixture panel;
    panel.registerDevice("good-token", "dev_1");
    pairedWith(panel.url(), "good-token");
    auto r = node({"doctor", "--timeout", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Only the starts of these lines are compared, because addresses, ports, timings and free
    // space vary from run to run.
    for (const std::string line :
         {"✓ Ayarlar: ", "✓ Panel adı çözüldü: 127.0.0.1 → 127.0.0.1",
          "✓ TCP bağlantısı: 127.0.0.1:", "✓ HTTP yanıtı: ", "✓ Cihaz bağlantısı: WebSocket anahtarla açıldı",
          "✓ Çalışma kökünde boş alan: "}) {
        EXPECT_NE(lineOf(r.out, line), "") << line << "\n" << r.out;
    }
    EXPECT_TRUE(r.out.ends_with("Sonuç: tüm kontroller geçti\n")) << r.out;
    EXPECT_EQ(r.out.find("good-token"), std::string::npos) << "the token is never printed";
}

TEST_F(Doctor, NamesTheFixForEachPlantedFault) {
    testing::DevpanelFixture refusing;
    // hang makes the fixture never answer, so the 2 s timeout fires. oldClock sends a Date header
    // far in the past to trip the clock-skew check.
    HttpFixture silent([](const FixtureRequest&) { return FixtureResponse{.hang = true}; });
    testing::TempDir certDir;
    const auto certs = testing::makeTestCertificates(certDir.path());
    HttpFixture untrusted([](const FixtureRequest&) { return FixtureResponse{200, "{}"}; }, certs);
    HttpFixture oldClock([](const FixtureRequest&) {
        return FixtureResponse{200, "{}", {{"date", "Sun, 06 Nov 1994 08:49:37 GMT"}}};
    });
    struct Case {
        std::string url;
        std::string failing;  //!< the failing line's start
        std::string fix;      //!< a part of the fix under it
    };
    // Each planted fault fails exactly one check, since the summary must read '1 kontrol
    // başarısız'.
    const std::vector<Case> cases = {
        {refusing.url(), "✗ Cihaz bağlantısı reddedildi: HTTP 401", "yeniden eşleyin"},
        {silent.origin(), "✗ Panelden yanıt alınamadı: timed out", "zamanında yanıt vermedi"},
        {"https://localhost:" + std::to_string(untrusted.port()), "✗ Panelden yanıt alınamadı: TLS",
         "VELKARIN_EXTRA_CA_CERTS"},
        {oldClock.origin(), "✗ Saat farkı: ", "NTP"},
        {"http://127.0.0.1:1", "✗ TCP bağlantısı kurulamadı: 127.0.0.1:1", "güvenlik duvarı"},
    };
    for (const auto& c : cases) {
        pairedWith(c.url);
        auto r = node({"doctor", "--timeout", "2"});
        EXPECT_EQ(r.exitCode, 1) << c.url << "\n" << r.out;
        const std::string line = lineOf(r.out, c.failing);
        EXPECT_NE(line, "") << c.url << "\n" << r.out;
        EXPECT_NE(line.find("\n    → "), std::string::npos) << line;
        EXPECT_NE(line.find(c.fix), std::string::npos) << line;
        EXPECT_NE(r.out.find("Sonuç: 1 kontrol başarısız"), std::string::npos) << r.out;
    }
}

TEST_F(Doctor, AnUnpairedNodeIsToldToPairAndSkipsTheNetwork) {
    auto missing = node({"doctor"});
    EXPECT_EQ(missing.exitCode, 1);
    // Without a settings file the settings check fails with a pair hint, and the network checks
    // are reported as skipped rather than failed.
    EXPECT_NE(lineOf(missing.out, "✗ Ayarlar: " + config_.string() + " yok"), "") << missing.out;
    EXPECT_NE(missing.out.find("→ Eşleyin: velkarin-node pair"), std::string::npos);
    EXPECT_NE(missing.out.find("· Ağ kontrolleri atlandı"), std::string::npos);

    writeConfig("{not json");
    auto broken = node({"doctor"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(lineOf(broken.out, "✗ Ayarlar: " + config_.string() + " kullanılamıyor: JSON değil"), "")
        << broken.out;
}

TEST_F(Doctor, RefusesABadTimeout) {
    // The timeout must be an integer in 1..120. Zero, 121, a non-number and an empty value each
    // exit 2 with the range message.
    for (const std::string t : {"0", "121", "x", ""}) {
        auto r = node({"doctor", "--timeout", t});
        EXPECT_EQ(r.exitCode, 2) << t;
        EXPECT_EQ(r.err, "--timeout 1..120 arasında bir tam sayı olmalı\n");
    }
}

TEST(HttpDate, ReadsTheStandardFormOnly) {
    // Only the fixed 'Day, DD Mon YYYY HH:MM:SS GMT' form parses, and its result is seconds since
    // the epoch. The two-digit-year form, trailing text and empty input give nullopt.
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), std::nullopt);
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT extra"), std::nullopt);
    EXPECT_EQ(parseHttpDate(""), std::nullopt);
}

}  // namespace
}  // namespace velkarin::node

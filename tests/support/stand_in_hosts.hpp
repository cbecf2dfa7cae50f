#pragma once
// One loopback HTTPS server that plays several real outside hosts (AI providers, usage endpoints)
// for tests. Its certificate names those hosts and is signed by a test CA; the HTTP client reaches
// it through its connect-to table, so host names, SNI and the certificate check stay as in
// production. While it lives, this process's VELKARIN_CONNECT_TO and VELKARIN_EXTRA_CA_CERTS point
// at it (child processes get `environment()` instead).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_fixture.hpp"
#include "test_support.hpp"

namespace velkarin::testing {

class StandInHosts {
  public:
    //! Serves `hosts` (names without port; each is redirected from port 443).
    explicit StandInHosts(std::vector<std::string> hosts);
    ~StandInHosts();

    //! Replaces the answering function (it sees every request, the Host header tells the host).
    void answer(HttpFixture::Handler handler);
    std::vector<FixtureRequest> requests() const;
    //! The variables a child process needs to reach the stand-ins.
    std::map<std::string, std::optional<std::string>> environment() const;

  private:
    TempDir dir_;
    TestCertificates certs_;
    mutable std::mutex mutex_;
    HttpFixture::Handler handler_;
    std::unique_ptr<HttpFixture> server_;
    std::string connectTo_;
    std::optional<std::string> savedConnectTo_, savedCa_;
};

//! The host name of a request (without a port).
std::string requestHost(const FixtureRequest& r);

}  // namespace velkarin::testing

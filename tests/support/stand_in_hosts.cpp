/*
 * Starts one HTTPS fixture with a certificate for all the given hosts, builds a connect-to list
 * that sends each host's port 443 to the fixture's port, and points this process's environment at
 * it until destruction restores the earlier values. The replaceable handler is read under a mutex
 * on every request.
 */
#include "stand_in_hosts.hpp"

#include <cstdlib>

namespace velkarin::testing {

namespace {
std::optional<std::string> getEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}
void restoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}
}  // namespace

// certs_ uses dir_, and handler_ is set before the server starts, which relies on the declaration
// order dir_, certs_, mutex_, handler_, server_.
StandInHosts::StandInHosts(std::vector<std::string> hosts)
    : certs_(makeTestCertificates(dir_.path(), hosts)), handler_([](const FixtureRequest&) {
          return FixtureResponse{404, R"({"error":"no stand-in"})"};
      }) {
    server_ = std::make_unique<HttpFixture>(
        [this](const FixtureRequest& r) {
            // The handler is copied under the lock and run outside it, so answer() can swap
            // handlers while a request is being served.
            HttpFixture::Handler h;
            {
                std::lock_guard lock(mutex_);
                h = handler_;
            }
            return h(r);
        },
        certs_);
    for (const auto& host : hosts) {
        if (!connectTo_.empty()) connectTo_ += ",";
        connectTo_ += host + ":443:127.0.0.1:" + std::to_string(server_->port());
    }
    // Saved before being overwritten so the destructor can put back each earlier value, or unset
    // the variable if there was none.
    savedConnectTo_ = getEnv("VELKARIN_CONNECT_TO");
    savedCa_ = getEnv("VELKARIN_EXTRA_CA_CERTS");
    ::setenv("VELKARIN_CONNECT_TO", connectTo_.c_str(), 1);
    ::setenv("VELKARIN_EXTRA_CA_CERTS", certs_.caFile.c_str(), 1);
}

StandInHosts::~StandInHosts() {
    restoreEnv("VELKARIN_CONNECT_TO", savedConnectTo_);
    restoreEnv("VELKARIN_EXTRA_CA_CERTS", savedCa_);
    // Stops the server before the remaining members, including the certificate files in dir_, are
    // destroyed.
    server_.reset();
}

void StandInHosts::answer(HttpFixture::Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<FixtureRequest> StandInHosts::requests() const {
    return server_->requests();
}

std::map<std::string, std::optional<std::string>> StandInHosts::environment() const {
    return {{"VELKARIN_CONNECT_TO", connectTo_}, {"VELKARIN_EXTRA_CA_CERTS", certs_.caFile.string()}};
}

std::string requestHost(const FixtureRequest& r) {
    std::string host = r.header("host");
    // Cuts at the first colon, so "example.test:8443" becomes "example.test".
    if (auto colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    return host;
}

}  // namespace velkarin::testing

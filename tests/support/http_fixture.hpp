#pragma once
// A loopback HTTP(S) server for tests, running on its own thread. Each request is answered by the
// test's handler; a handler may also ask to never answer (to test time limits) or to drop the
// connection.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velkarin::testing {

struct FixtureRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body{};
    std::string header(const std::string& name) const;
};

struct FixtureResponse {
    unsigned status = 200;
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/json"}};
    bool hang = false;  //!< never answer; the connection stays open until the fixture stops
    bool drop = false;  //!< close the connection without answering
    //! Answer without stating the body's length and keep the connection open afterwards, so the
    //! body has no end a client could wait for.
    bool holdOpen = false;
    //! When not empty, the body is sent as these pieces instead, each written and flushed as its
    //! own chunk of a chunked reply a moment after the previous one (so the client reads them
    //! apart and sees the cuts the test chose).
    std::vector<std::string> chunks{};
    //! With `chunks`: after the last piece the reply neither ends nor closes (a stalled stream).
    bool stallAfterChunks = false;
};

//! A certificate authority and a server certificate for "localhost", 127.0.0.1 and `hostNames`,
//! made with the openssl command in `dir`.
struct TestCertificates {
    std::filesystem::path caFile;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
};
TestCertificates makeTestCertificates(const std::filesystem::path& dir,
                                      const std::vector<std::string>& hostNames = {});

class HttpFixture {
  public:
    using Handler = std::function<FixtureResponse(const FixtureRequest&)>;

    //! Listens on `address` (a loopback address) on a free port; with `tls`, speaks HTTPS with
    //! that certificate.
    explicit HttpFixture(Handler handler, std::optional<TestCertificates> tls = std::nullopt,
                         const std::string& address = "127.0.0.1");
    ~HttpFixture();

    unsigned short port() const;
    //! "http://ADDRESS:PORT" (or https).
    std::string origin() const;
    //! Every request received so far.
    std::vector<FixtureRequest> requests() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkarin::testing

// The extension bridge's HTTP request handling on arbitrary bytes, the way the server reads a
// request: the header first (no body limit yet), the header-only answers and the upgrade check,
// then the body under the 512 KB limit, then the routes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridges/bridge_http.hpp"

using namespace velkarin;
using namespace velkarin::node_core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> origins = defaultAllowedOrigins();
    static ExtensionSlotRegistry registry;
    static CookieJar jar;
    if (jar.size() > 10000) jar.clear();  // keep memory bounded across runs
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.eager(false);
    beast::error_code ec;
    size_t used = 0;
    while (!ec && !parser.is_header_done() && used < bytes.size())
        used += parser.put(asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    if (ec || !parser.is_header_done()) return 0;

    BridgeHttpState state{"token-123", origins, registry, jar, false};
    const auto& header = parser.get();
    if (websocket::is_upgrade(header)) {
        (void)extensionUpgradeAllowed(header, state.token, origins);
        return 0;
    }
    if (answerFromHeader(header, state)) return 0;
    if (parser.content_length().value_or(0) > kBridgeMaxBodyBytes) {
        (void)bodyTooLargeAnswer(header, state);
        return 0;
    }
    parser.body_limit(kBridgeMaxBodyBytes);
    parser.eager(true);
    while (!ec && !parser.is_done() && used < bytes.size())
        used += parser.put(asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    if (!parser.is_done() && !ec) parser.put_eof(ec);
    if (ec == http::error::body_limit) {
        (void)bodyTooLargeAnswer(parser.get(), state);
        return 0;
    }
    if (ec) return 0;
    const auto answer = answerBridgeRequest(parser.get(), state);
    // Cookie values leave the bridge only masked: no answer may carry the marker value whole.
    if (answer.body().find("FUZZSECRETVALUE") != std::string::npos) __builtin_trap();
    return 0;
}

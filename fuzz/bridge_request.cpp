// Fuzz target: bytes as what a client sends the desktop bridge, cut into reads of varying size,
// through the request reader, the header parser and the router (with the desktop action reader).
// Reading must be total and keep its bounds: any input ends in a verdict or asks for more, never
// holds more than the limits allow, and a complete request routes without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "computer_use/bridge_routes.hpp"
#include "computer_use/bridge_wire.hpp"

using namespace velkarin::desktop;

namespace {

const std::string kToken(64, 'f');

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the size of each read (1 to 256 bytes); the rest is the stream.
    const size_t read_size = 1 + data[0];
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    // Inputs that name the token get past authorisation, so routes and bodies are reached too.
    for (size_t at = stream.find("TOKEN"); at != std::string::npos; at = stream.find("TOKEN", at))
        stream.replace(at, 5, kToken);

    BridgeRequestReader reader(kToken);
    ReadStep step = ReadStep::NeedHeader;
    for (size_t at = 0; at < stream.size() && (step == ReadStep::NeedHeader || step == ReadStep::NeedBody);
         at += read_size)
        step = reader.feed(std::string_view(stream).substr(at, read_size));
    if (step == ReadStep::NeedBody) reader.end_body();
    check(reader.body().size() <= kBridgeBodyLimit);

    if (reader.step() == ReadStep::Complete) {
        check(authorize_header(reader.head().headers, kToken));
        check(declared_body_length(reader.head().headers) >= reader.body().size());
        const BridgeRoute route = route_http_request(reader.head().method, reader.head().path, reader.body());
        if (const auto* failure = std::get_if<RouteFailure>(&route))
            check(failure->status == 400 || failure->status == 404);
    }

    // The parser alone over the raw bytes, and the action reader over them as a body.
    (void)parse_request_head(stream);
    (void)read_desktop_action(stream);
    return 0;
}

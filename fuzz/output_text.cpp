// Fuzz target: bytes as a CLI's output on their way to the wire. Decoding them in two chunks,
// viewed or taken over, gives the same valid text as decoding them whole, and the run_event written
// straight from that text is the message the JSON writer makes and reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velkarin/common/json.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/builders.hpp"

using namespace velkarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    const std::string whole = common::toValidUtf8(bytes);

    common::Utf8StreamDecoder viewed, taken;
    const std::string a =
        viewed.feed(bytes.substr(0, cut)) + viewed.feed(bytes.substr(cut)) + viewed.finish();
    std::string b = taken.feed(std::string(bytes.substr(0, cut)));
    b += taken.feed(std::string(bytes.substr(cut)));
    b += taken.finish();
    if (a != whole || b != whole) __builtin_trap();

    const std::string wire = protocol::runEventOutputText("r", false, whole);
    if (wire != common::stringifyJson(protocol::makeRunEvent("r", protocol::turnStdout(whole))))
        __builtin_trap();
    auto back = common::parseJson(wire);
    if (!back || back->at("event").at("text").as_string() != whole) __builtin_trap();
    return 0;
}

// Fuzz target: bytes from a peer through the bounded JSON reader. Reading must be total and bounded
// (any depth or size gives a value or a refusal, never a crash or a stack overflow), and the
// top-level strings read from an unreadable message must agree with a full parse where both work.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velkarin/common/json.hpp"

using namespace velkarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    common::JsonRefusal why = common::JsonRefusal::Syntax;
    auto parsed = common::parseJson(text, &why);
    const auto skimmed = common::topLevelStrings(text, {"t", "id", "runId"});
    if (!parsed) return 0;
    // What was read can be written and read again.
    if (!common::parseJson(common::stringifyJson(*parsed))) __builtin_trap();
    const auto* object = parsed->if_object();
    for (const char* key : {"t", "id", "runId"}) {
        const auto full = object ? common::stringMember(*object, key) : std::nullopt;
        const auto* quick = skimmed.if_contains(key);
        if (full.has_value() != (quick != nullptr)) __builtin_trap();
        if (full && quick->as_string() != *full) __builtin_trap();
    }
    return 0;
}

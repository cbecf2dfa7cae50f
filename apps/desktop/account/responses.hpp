#pragma once
// The result record of the account commands: {"ok", "error"} in that order.
#include <optional>
#include <string>

namespace velkarin::desktop {

struct SimpleResponse {
    bool ok = false;
    std::optional<std::string> error;  //!< the message when ok is false

    static SimpleResponse success() { return {true, std::nullopt}; }
    static SimpleResponse failure(std::string message) { return {false, std::move(message)}; }
    bool operator==(const SimpleResponse&) const = default;
};
using PairResponse = SimpleResponse;

//! {"ok":…,"error":…} as the pages receive it.
std::string simple_response_json(const SimpleResponse& response);

}  // namespace velkarin::desktop

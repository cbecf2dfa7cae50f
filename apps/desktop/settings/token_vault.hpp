#pragma once
// Where the settings keep the device token instead of the settings file. The account's token
// store implements it; tests may substitute their own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

class TokenVault {
  public:
    virtual ~TokenVault() = default;
    //! The token kept for the settings directory `dir`, or nothing. Never fails.
    virtual std::optional<std::string> read_token(const std::filesystem::path& dir) const = 0;
    //! Keeps `token` for `dir`; the error is the system's text.
    [[nodiscard]] virtual common::Status store_token(const std::filesystem::path& dir,
                                                     std::string_view token) const = 0;
};

}  // namespace velkarin::desktop

#pragma once
// The device token store: the platform's credential store (the keychain on macOS through the
// `security` tool, the Secret Service on Linux through `secret-tool`), under the account
// "device_token" and the service "com.velkarin.desktop", plus the fallback file "token.secret"
// in the settings directory that the shell can always read.
//
// The token never appears in a tool's argument list (other users of the computer can read those):
// it travels on the tool's standard input. The fallback file is created with mode 0600 in a 0700
// folder and replaced through a rename, so it is never readable by others, not even briefly.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/token_vault.hpp"

namespace velkarin::desktop {

inline constexpr std::string_view kTokenAccount = "device_token";
inline constexpr std::string_view kTokenService = "com.velkarin.desktop";
inline constexpr std::string_view kTokenFileName = "token.secret";

//! How one platform's credential tool is asked to read and to store the token.
struct KeychainTool {
    std::string program;                                 //!< found on the search path
    std::vector<std::string> read_args;                  //!< prints the token on standard output
    std::vector<std::string> store_args;                 //!< replaces the item with what it reads
    std::string (*store_input)(std::string_view token);  //!< what the store command reads
};

//! macOS: `security find-generic-password -a device_token -s com.velkarin.desktop -w` to read;
//! to store, `security -i` reading one add-generic-password command (with -U, replacing an older
//! item) from standard input, the token quoted inside it.
KeychainTool macos_keychain_tool();
//! Linux: `secret-tool lookup service com.velkarin.desktop account device_token` to read, and
//! `secret-tool store --label=... service ... account ...` reading the token from standard input.
KeychainTool linux_secret_tool();
//! The tool of the platform this program was built for.
KeychainTool platform_keychain_tool();

class SecretStore final : public TokenVault {
  public:
    //! `limit` bounds each run of the tool (a store waiting for an unlock prompt nobody answers).
    explicit SecretStore(KeychainTool tool = platform_keychain_tool(),
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

    //! The credential store's token when the tool succeeds and prints one (trimmed), else the
    //! fallback file's (trimmed), else nothing.
    std::optional<std::string> read_token(const std::filesystem::path& dir) const override;
    //! Creates `dir`, writes the credential store (its outcome is not examined), then the
    //! fallback file; the error is the system's text for the folder or the file.
    [[nodiscard]] common::Status store_token(const std::filesystem::path& dir,
                                             std::string_view token) const override;

  private:
    KeychainTool tool_;
    std::chrono::milliseconds limit_;
};

}  // namespace velkarin::desktop

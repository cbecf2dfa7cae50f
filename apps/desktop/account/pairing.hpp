#pragma once
// Pairing this computer with a panel, and the sign-in commands that bring the user there.
#include <memory>
#include <string>

#include "account/responses.hpp"
#include "app/app_state.hpp"
#include "shell/window_shell.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/http_client.hpp"

namespace velkarin::desktop {

struct PairRequest {
    std::string panelUrl;
    std::string code;
    std::string name;
};

//! The pairing request's body: {"arch","code","name","platform"} compact and in that order, code
//! and name trimmed, platform and arch those of this build ("linux"/"darwin", "x86_64"/"aarch64").
std::string pair_request_body(const PairRequest& request);

//! "linux" or "darwin".
std::string_view build_platform();
//! "x86_64" or "aarch64".
std::string_view build_arch();

//! POSTs the pairing request to "<panel>/api/devices/pair"; on success stores the panel address,
//! device id and token (saving the settings), restarts the node with them and moves the main
//! window to the panel's application unless it already shows a page of that panel. Every failure
//! is an answer with ok false; nothing is changed then.
asio::awaitable<PairResponse> pair(std::shared_ptr<AppState> state, std::shared_ptr<WindowShell> shell,
                                   PairRequest payload);

//! Opens a sign-in link in the main window, only when it belongs to the paired panel: it starts
//! with the panel address and continues there with nothing, "/", "?" or "#".
SimpleResponse open_login(AppState& state, WindowShell& shell, const std::string& link);

//! Shows the embedded sign-in page in the main window.
void show_login(WindowShell& shell);

//! Sends the main window to the default panel's application with the marker "?masaustu=bagla".
SimpleResponse start_login(WindowShell& shell);

}  // namespace velkarin::desktop

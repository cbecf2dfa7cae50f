#pragma once
// A page's call to the native side as the window shell hands it over, and the reply it gets.
#include <functional>
#include <optional>
#include <string>

namespace velkarin::desktop {

//! Who calls: the window's label and the origin of the page that window has committed to, as the
//! window shell saw them ("velkarin://localhost", "https://panel.example"; nothing when no page
//! is committed). Nothing the page writes into a call counts here.
struct Caller {
    std::string window;
    std::optional<std::string> origin;
};

//! One call: the command name and the argument object as JSON text, as the page sent them.
struct PageCall {
    Caller caller;
    std::string command;
    std::string args;
};

//! What the page receives: a JSON result, or the call rejected with a text.
struct CommandReply {
    bool ok = false;
    std::string body;  //!< the result as JSON text when ok, else the rejection text

    static CommandReply result(std::string json) { return {true, std::move(json)}; }
    static CommandReply null() { return {true, "null"}; }
    static CommandReply rejected(std::string text) { return {false, std::move(text)}; }
};

//! Delivers a reply to the calling page; called once, from any thread.
using Respond = std::function<void(CommandReply)>;

}  // namespace velkarin::desktop

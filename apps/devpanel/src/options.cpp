/*
 * Turns the command line into Options. parseOptions splits each argument into a name and a value,
 * and applyOption checks that value for its option and fills the struct. The first bad argument
 * stops parsing and returns its user-facing error. A repeated option keeps its last value, because
 * each one overwrites.
 */
#include "options.hpp"

#include <charconv>

#include "texts.hpp"

namespace velkarin::devpanel {

namespace {

using common::fail;

bool isCodeChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

common::Status applyHost(Options& out, const std::string& value) {
    std::string host = value;
    // Strips brackets so "[::1]" parses as IPv6; "[]" is too short and stays as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // localhost is the only name accepted; it listens on IPv4 loopback but the printed addresses
    // keep the name.
    if (host == "localhost") {
        out.address = asio::ip::address_v4::loopback();
        out.urlHost = "localhost";
        return common::Ok{};
    }
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec || !address.is_loopback()) return fail(std::string(texts::kHostNotLoopback));
    out.address = address;
    out.urlHost = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return common::Ok{};
}

common::Status applyOption(Options& out, const std::string& name, const std::string& value) {
    if (name == "--host") return applyHost(out, value);
    if (name == "--port") {
        unsigned port = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
        // from_chars alone would accept the prefix of "80x" or a value like 70000; the end and
        // range checks refuse both.
        if (ec != std::errc{} || end != value.data() + value.size() || port > 65535) {
            return fail(std::string(texts::kBadPort));
        }
        out.port = static_cast<uint16_t>(port);
        return common::Ok{};
    }
    if (name == "--code") {
        // A code is 1 to 64 letters, digits, '-' or '_'.
        if (value.empty() || value.size() > 64) return fail(std::string(texts::kBadCode));
        for (char c : value) {
            if (!isCodeChar(c)) return fail(std::string(texts::kBadCode));
        }
        out.code = value;
        return common::Ok{};
    }
    if (name == "--level") {
        if (value == "none") {
            out.level.reset();
        } else if (value == "read" || value == "approve" || value == "auto") {
            out.level = value;
        } else {
            return fail(std::string(texts::kBadLevel));
        }
        return common::Ok{};
    }
    if (name == "--hard-floor") {
        if (value != "on" && value != "off") return fail(std::string(texts::kBadHardFloor));
        out.hardFloor = value == "on";
        return common::Ok{};
    }
    if (name == "--token-file") {
        if (value.empty()) return fail(std::string(texts::kBadTokenFile));
        out.tokenFile = value;
        return common::Ok{};
    }
    return fail(std::string(texts::kUnknownOption) + name);
}

}  // namespace

common::Result<Options> parseOptions(const std::vector<std::string>& args) {
    Options out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            continue;
        }
        // Any bare word here, such as a stray value, is an error.
        if (!arg.starts_with("--")) return fail(std::string(texts::kUnknownOption) + arg);
        std::string name = arg;
        std::string value;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else {
            // A name at the very end, such as a final "--port", has nothing left to take as its
            // value.
            if (i + 1 >= args.size()) return fail(arg + std::string(texts::kMissingValue));
            // The next argument is taken even if it starts with "--", so "--code --port" sets the
            // code to "--port".
            value = args[++i];
        }
        if (auto st = applyOption(out, name, value); !st) return st.error();
    }
    return out;
}

}  // namespace velkarin::devpanel

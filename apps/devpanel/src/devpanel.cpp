/*
 * Starts the devpanel: parses the options, builds the panel state and loads its token file, and
 * binds the HTTP server. It then prints the ready line as one JSON log line and runs the I/O loop.
 * A signal stops the server, and io.run returns once no session or timer is left.
 */
#include "devpanel.hpp"

#include <csignal>
#include <ostream>

#include "http_server.hpp"
#include "options.hpp"
#include "secrets.hpp"
#include "texts.hpp"

namespace velkarin::devpanel {

int runDevpanel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto options = parseOptions(args);
    if (!options) {
        err << options.message() << "\n" << texts::kUsage;
        return 2;
    }
    if (options->help) {
        out << texts::kUsage;
        return 0;
    }

    LogSink log(out);
    PanelSettings settings;
    // Without a code on the command line a random pairing code is used.
    settings.pairingCode = options->code ? *options->code : randomPairingCode();
    settings.level = options->level;
    settings.hardFloor = options->hardFloor;
    settings.tokenFile = options->tokenFile;
    PanelState state(std::move(settings), log);
    if (auto loaded = state.loadTokenFile(); !loaded) {
        err << loaded.message() << "\n";
        return 1;
    }

    asio::io_context io;
    const std::string controlToken = randomControlToken();
    HttpServer server(io.get_executor(), state, controlToken);
    if (auto listening = server.listen(tcp::endpoint(options->address, options->port)); !listening) {
        err << listening.message() << "\n";
        return 1;
    }

    // The handler closes the listener and every registered connection. An error code means the
    // wait was cancelled, and nothing is logged then.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
        if (ec) return;
        log.write(texts::kLogStopping, {{"signal", signal}});
        server.stop();
    });

    const std::string url = "http://" + options->urlHost + ":" + std::to_string(server.port());
    common::json::object ready;
    ready["msg"] = texts::kReady;
    ready["url"] = url;
    ready["code"] = state.pairingCode();
    ready["control"] = controlToken;
    // The control token sits in the fragment, which browsers do not send to the server.
    ready["page"] = url + "/#token=" + controlToken;
    log.writeRaw(common::stringifyJson(ready));

    // Nothing is accepted before io.run, so the ready line is always printed first.
    server.start();
    io.run();
    log.write(texts::kLogStopped);
    return 0;
}

}  // namespace velkarin::devpanel

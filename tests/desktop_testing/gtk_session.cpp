/*
 * Starts the outside processes that tests of the real GTK desktop need, and talks to them: a
 * private dbus-daemon, WebKitWebDriver, and gdbus for single bus calls. SessionBus's constructor
 * starts the daemon and reads the bus address from the first line it prints. desktop_env builds
 * the desktop's environment around that address, or disables the bus when there is none. WebDriver
 * picks a loopback port, starts the driver there, waits for /status and opens a session whose id
 * every later path carries; call sends every request and returns the reply's "value" member or
 * null. click_tray_entry finds the desktop's bus connection by process id, reads its exported menu
 * and clicks the item whose label matches.
 */
#include "gtk_session.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.hpp"
#include "velkarin/common/find_on_path.hpp"
#include "velkarin/common/http_client.hpp"

namespace velkarin::desktop::testing {

namespace json = common::json;
using velkarin::testing::BackgroundProcess;

namespace {

// Looks the name up on the Linux search path of this process's environment; when it is not found,
// the bare name is returned instead.
std::string program(const std::string& name) {
    return common::findOnPath(name, common::currentEnvironment(), "linux").value_or(name);
}

// Strips only trailing newlines and spaces, so "abc \n" becomes "abc"; other whitespace stays.
std::string trimmed_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The screenshot's PNG from WebDriver's base64 text.
std::string base64_decode(std::string_view text) {
    // A character's index in this table is its six-bit value; '=' is not in the table, so padding
    // is skipped below.
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    // Bits collect six at a time, and once eight or more are pending the top eight become a byte.
    // For "TWE=": 'T'(19) and 'W'(22) make 12 bits, giving bits>>4 = 0x4d with 4 left; 'E'(4)
    // brings 10, giving 0x61 with 2 left. Old bits shift out of the 32-bit word without effect,
    // because only the low bits are read.
    for (char c : text) {
        const auto at = kAlphabet.find(c);
        if (at == std::string::npos) continue;  // padding and line breaks
        bits = (bits << 6) | static_cast<uint32_t>(at);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}

uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 makes the kernel choose a free loopback port, and getsockname reads that
    // port back. The socket is closed again, so the driver can bind the same port itself.
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

SessionBus::SessionBus() {
    // The bus listens on a unix socket in the temporary directory. Its policy allows any send,
    // eavesdropping and ownership of any name, so gdbus can query and call the desktop's
    // connection.
    const auto config = dir.write("session.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + dir.path().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    // --print-address=1 writes the bus address to standard output followed by a newline, which is
    // the text the wait below looks for.
    daemon = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        program("dbus-daemon"), "--config-file=" + config.string(), "--nofork", "--print-address=1"});
    // EXPECT rather than ASSERT: on a timeout the test is marked failed, but construction goes on
    // and address takes whatever output was read.
    EXPECT_TRUE(daemon->waitForOutput("\n", std::chrono::seconds(30))) << daemon->err();
    address = trimmed_line(daemon->out());
}

Env desktop_env(const std::filesystem::path& home, const std::string& display,
                const std::optional<std::string>& bus_address) {
    // The config directory and runtime directory both live under home, so each test gets its own.
    // Without a bus address the value is "disabled:", which leaves the desktop with no session
    // bus. GDK_BACKEND keeps GTK on the X display.
    return {{"DISPLAY", display},
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_RUNTIME_DIR", home.string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address.value_or("disabled:")},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
            // GTK and WebKit keep some of their allocations until the process ends: under the
            // sanitizer build the leak report at exit would turn a clean quit into a failure. The
            // desktop's own code is checked for leaks by the in-process tests.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

std::filesystem::path artifact_dir() {
    // An empty variable counts as unset. The fallback is "artifacts/desktop" two directories above
    // the path that builtProgram returns.
    const char* chosen = std::getenv("VELKARIN_TEST_ARTIFACTS");
    std::filesystem::path dir =
        chosen && *chosen
            ? std::filesystem::path(chosen)
            : std::filesystem::path(velkarin::testing::builtProgram("x")).parent_path().parent_path() /
                  "artifacts" / "desktop";
    std::filesystem::create_directories(dir);
    return dir;
}

std::optional<std::string> gdbus(const std::string& address, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program("gdbus")};
    argv.insert(argv.end(), args.begin(), args.end());
    // The bus address reaches gdbus through DBUS_SESSION_BUS_ADDRESS. Any nonzero exit turns into
    // nullopt, and whatever output there was is dropped.
    auto run = velkarin::testing::runProcess(argv, {.env = {{"DBUS_SESSION_BUS_ADDRESS", address}}});
    if (run.exitCode != 0) return std::nullopt;
    return run.out;
}

bool click_tray_entry(const std::string& bus_address, pid_t pid, const std::string& id) {
    // The shared argument prefix for calls to the bus daemon itself; each use appends a method
    // name and its arguments.
    const std::vector<std::string> bus = {
        "call",    "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method"};
    auto names = gdbus(bus_address, [&] {
        auto a = bus;
        a.push_back("org.freedesktop.DBus.ListNames");
        return a;
    }());
    if (!names) return false;
    // Unique names (":1.5") of the desktop's connection.
    std::string owner;
    size_t at = 0;
    // Searching for "':" picks only unique names, which start with a colon; for "':1.5'" the
    // quotes are cut off, leaving ":1.5". Each such name is asked for its process id until one
    // belongs to pid.
    while ((at = names->find("':", at)) != std::string::npos) {
        const size_t end = names->find('\'', at + 1);
        const std::string name = names->substr(at + 1, end - at - 1);
        at = end;
        auto a = bus;
        a.insert(a.end(), {"org.freedesktop.DBus.GetConnectionUnixProcessID", name});
        auto answer = gdbus(bus_address, a);
        // The reply reads "(uint32 1234,)". Matching through ",)" keeps pid 123 from matching the
        // reply for process 1234.
        if (answer && answer->find("(uint32 " + std::to_string(pid) + ",)") != std::string::npos) {
            owner = name;
            break;
        }
    }
    if (owner.empty()) return false;
    const std::string menu = "/org/ayatana/NotificationItem/app_velkarin_desktop/Menu";
    // GetLayout from item 0 with depth -1 asks for the whole menu tree; the empty list asks for
    // every property.
    auto layout = gdbus(bus_address, {"call", "--session", "--dest", owner, "--object-path", menu, "--method",
                                      "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
    if (!layout) return false;
    // Each item: (<number>, {... 'label': <'…'> ...}, ...); find the number before our label.
    const std::string label = [&] {
        // Each entry is "id|label", and the label must match the menu text exactly. An unknown id
        // gives an empty label, which makes the function return false below.
        for (const char* pair :
             {"status|Velkarin — Hazır", "open_panel|Paneli aç", "toggle_pause|Duraklat (Ajanları durdur)",
              "terminal|Terminale izin ver", "check_update|Güncellemeleri denetle",
              "repair|Bilgisayarı yeniden bağla...", "quit|Çıkış"}) {
            const std::string p(pair);
            if (p.substr(0, p.find('|')) == id) return p.substr(p.find('|') + 1);
        }
        return std::string();
    }();
    const size_t label_at = layout->find("'label': <'" + label + "'>");
    if (label.empty() || label_at == std::string::npos) return false;
    // The nearest "<(" before the label starts the item that owns it, and the item's number runs
    // up to the next comma: "<(3, {'label': ..." gives "3".
    const size_t open = layout->rfind("<(", label_at);
    if (open == std::string::npos) return false;
    const std::string number = layout->substr(open + 2, layout->find(',', open) - open - 2);
    // Sends the "clicked" event with int32 data 0 and timestamp 0. The result only tells whether
    // gdbus exited with zero.
    return gdbus(bus_address, {"call", "--session", "--dest", owner, "--object-path", menu, "--method",
                               "com.canonical.dbusmenu.Event", "--", number, "clicked", "<int32 0>", "0"})
        .has_value();
}

WebDriver::WebDriver(const std::string& binary, const Env& env) {
    const uint16_t port = free_port();
    driver_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{program("WebKitWebDriver"), "--port=" + std::to_string(port)},
        velkarin::testing::ProcessOptions{.env = env});
    // Every endpoint path is appended to this base; the session id follows "/session/" once it is
    // known.
    base_ = "http://127.0.0.1:" + std::to_string(port);
    // The driver is ready when it answers its status.
    const bool up = BackgroundProcess::waitUntil(
        [&] {
            auto r = common::httpFetchSync({.url = base_ + "/status", .timeout = std::chrono::seconds(2)});
            return r && r->success();
        },
        std::chrono::seconds(30));
    // If the driver never answers /status, the test fails but the constructor still tries to
    // create the session below, and the driver's log is attached.
    EXPECT_TRUE(up) << log();
    // The webkitgtk browser options tell the driver which program to start and with what
    // arguments, so the driver itself launches the desktop.
    json::object options{{"binary", binary}, {"args", json::array{"--automation"}}};
    json::object capabilities{{"alwaysMatch", json::object{{"webkitgtk:browserOptions", options}}}};
    auto created = call("POST", "/session", json::object{{"capabilities", capabilities}});
    const auto* id = created.is_object() ? created.get_object().if_contains("sessionId") : nullptr;
    EXPECT_TRUE(id && id->is_string()) << json::serialize(created) << "\n" << log();
    // Without a string sessionId, session_ stays empty, and the destructor then sends no DELETE.
    if (id && id->is_string()) session_ = std::string(id->get_string());
}

WebDriver::~WebDriver() {
    if (!session_.empty()) call("DELETE", "/session/" + session_);
}

// The children file lists child process ids separated by spaces, and only the first is read. If
// the file is missing or empty, the read fails and pid stays 0.
pid_t WebDriver::desktop_pid() const {
    // The driver's child running the desktop program.
    std::ifstream children("/proc/" + std::to_string(driver_->pid()) + "/task/" +
                           std::to_string(driver_->pid()) + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
}

json::value WebDriver::call(const std::string& method, const std::string& path,
                            const std::optional<json::value>& body) {
    // Every request declares JSON, has a 60-second limit and has an empty body when none is given.
    common::HttpRequest request{.method = method,
                                .url = base_ + path,
                                .headers = {{"content-type", "application/json"}},
                                .body = body ? json::serialize(*body) : std::string(),
                                .timeout = std::chrono::seconds(60)};
    auto answer = common::httpFetchSync(std::move(request));
    // A transport failure adds a non-fatal gtest failure and returns null. A reply that is not
    // JSON or lacks "value" also gives null, but records no failure.
    if (!answer) {
        ADD_FAILURE() << method << " " << path << ": " << answer.message();
        return nullptr;
    }
    auto parsed = common::parseJson(answer->body);
    if (!parsed || !parsed->is_object() || !parsed->get_object().contains("value")) return nullptr;
    return parsed->get_object().at("value");
}

std::string WebDriver::url() {
    auto v = call("GET", "/session/" + session_ + "/url");
    return v.is_string() ? std::string(v.get_string()) : std::string();
}

std::string WebDriver::title() {
    auto v = call("GET", "/session/" + session_ + "/title");
    return v.is_string() ? std::string(v.get_string()) : std::string();
}

void WebDriver::navigate(const std::string& url) {
    call("POST", "/session/" + session_ + "/url", json::object{{"url", url}});
}

json::value WebDriver::execute(const std::string& script, bool async) {
    // The async endpoint waits for the script to call its last argument. Because args is always
    // empty, that callback is the only argument.
    return call("POST", "/session/" + session_ + (async ? "/execute/async" : "/execute/sync"),
                json::object{{"script", script}, {"args", json::array{}}});
}

std::string WebDriver::find(const std::string& css) {
    auto v = call("POST", "/session/" + session_ + "/element",
                  json::object{{"using", "css selector"}, {"value", css}});
    if (!v.is_object()) return {};
    // The element reference is an object keyed by a fixed identifier; the first member whose key
    // starts with "element-" and holds a string is taken as the id.
    for (const auto& [key, id] : v.get_object())
        if (key.starts_with("element-") && id.is_string()) return std::string(id.get_string());
    return {};
}

void WebDriver::click(const std::string& element) {
    call("POST", "/session/" + session_ + "/element/" + element + "/click", json::object{});
}

void WebDriver::clear(const std::string& element) {
    call("POST", "/session/" + session_ + "/element/" + element + "/clear", json::object{});
}

void WebDriver::type(const std::string& element, const std::string& text) {
    call("POST", "/session/" + session_ + "/element/" + element + "/value", json::object{{"text", text}});
}

std::string WebDriver::text(const std::string& element) {
    auto v = call("GET", "/session/" + session_ + "/element/" + element + "/text");
    return v.is_string() ? std::string(v.get_string()) : std::string();
}

std::string WebDriver::value(const std::string& element) {
    // Reads the live value property rather than the attribute, so text typed into a field shows
    // up.
    auto v = call("GET", "/session/" + session_ + "/element/" + element + "/property/value");
    return v.is_string() ? std::string(v.get_string()) : std::string();
}

void WebDriver::screenshot(const std::string& name) {
    auto v = call("GET", "/session/" + session_ + "/screenshot");
    // ASSERT returns from this void method when there is no string, so no file is written.
    // Otherwise the decoded bytes replace any file with the same name.
    ASSERT_TRUE(v.is_string()) << "no screenshot";
    std::ofstream(artifact_dir() / name, std::ios::binary) << base64_decode(v.get_string());
}

bool WebDriver::wait(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    return BackgroundProcess::waitUntil(predicate, limit);
}

}  // namespace velkarin::desktop::testing

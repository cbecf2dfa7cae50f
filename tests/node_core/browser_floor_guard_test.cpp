// The browser hard floor at execution time, with a stand-in executor that records what ran.
#include <gtest/gtest.h>

#include "actions/browser_floor_guard.hpp"
#include "bridge_test_support.hpp"

namespace velkarin::node_core {
namespace {

// Elements are looked up by "i": 1 is a password field, 2 is a card-number field, 3 is a button
// the guard treats as a payment step, and 4 is a plain text field.
const char* kSnapshot =
    R"({"elements":[{"i":1,"type":"password","name":"Şifre"},{"i":2,"type":"text","autocomplete":"cc-number"},
                    {"i":3,"type":"button","name":"Siparişi tamamla"},{"i":4,"type":"text","name":"Ara"}]})";

struct GuardCase {
    std::string params;
    bool hardFloor;
    std::string snapshotError;  //!< the reader fails with this, when not empty
    std::string outcome;        //!< "acted", or the failure text
    // How many snapshot reads the guard should make before acting.
    int reads;
};

TEST(BrowserFloorGuard, RefusesSecretFieldsAndPaymentButtons) {
    const std::string floor =
        "Sert sınır: şifre/kart alanı ya da ödeme/gönderme düğmesi. Bu adımı kullanıcı kendisi yapmalı.";
    // No floor, or an action other than typing or clicking, skips the snapshot; an unknown index
    // passes. A click on the password field passes. A snapshot error is returned as the result,
    // but the missing-embedded-browser error lets the action through.
    const std::vector<GuardCase> cases{
        {R"({"type":"type","index":1,"text":"x"})", true, "", floor, 1},
        {R"({"type":"type","index":2,"text":"4111"})", true, "", floor, 1},
        {R"({"type":"click","index":3})", true, "", floor, 1},
        {R"({"type":"click","index":1})", true, "", "acted", 1},
        {R"({"type":"type","index":4,"text":"kedi"})", true, "", "acted", 1},
        {R"({"type":"type","index":9,"text":"x"})", true, "", "acted", 1},
        {R"({"type":"type","index":1,"text":"x"})", false, "", "acted", 0},
        {R"({"type":"scroll","index":1})", true, "", "acted", 0},
        {R"({"type":"type","index":1,"text":"x"})", true, "tarayıcı eklentisi düğüme bağlı değil",
         "tarayıcı eklentisi düğüme bağlı değil", 1},
        {R"({"type":"type","index":1,"text":"x"})", true, "gömülü tarayıcı bu sürümde yok", "acted", 1},
    };
    testing::LoopThread loop;
    for (const auto& c : cases) {
        int reads = 0;
        // Counts browser_read calls and fails them with snapshotError when set; any other action
        // returns "acted".
        DeviceActionFunction execute =
            [&](std::string action, json::object,
                common::AbortSignal) -> asio::awaitable<common::Result<json::value>> {
            if (action == "browser_read") {
                ++reads;
                if (!c.snapshotError.empty()) co_return common::fail(c.snapshotError);
                co_return json::parse(kSnapshot);
            }
            co_return json::value("acted");
        };
        auto got = loop.run(executeWithBrowserFloor(execute, std::string("browser_act"),
                                                    json::parse(c.params).as_object(), c.hardFloor, {}));
        // Compares the returned string on success or the failure message, so both outcomes share
        // one column.
        EXPECT_EQ(got ? std::string(got->as_string()) : got.message(), c.outcome) << c.params;
        EXPECT_EQ(reads, c.reads) << c.params;
    }
}

}  // namespace
}  // namespace velkarin::node_core

// Reading JSON from peers: lone surrogate escapes, the depth limit and the memory budget.
#include <gtest/gtest.h>
#include <boost/container/pmr/memory_resource.hpp>

#include <algorithm>
#include <new>

#include "velkarin/common/json.hpp"

namespace velkarin::common {
namespace {

std::string nested(size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonBounds, LoneSurrogateEscapesReadAsReplacementCharacters) {
    struct Case {
        std::string text, expected;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Case cases[] = {
        {R"("\ud800")", fffd},
        {R"("a\udfffb")", "a" + fffd + "b"},
        {R"("\ud83d")", fffd},                    // an emoji cut after its first half
        {R"("\ud83d\ud83d\ude00")", fffd + "😀"},  // a lone half, then a whole pair
        {R"("\ude00\ud83d")", fffd + fffd},       // the halves in the wrong order
        {R"("\ud83d\ude00")", "😀"},               // a pair is read as before
        {R"("\\ud800")", "\\ud800"},              // an escaped backslash, not an escape
        {R"("\uD800x")", fffd + "x"},
    };
    for (const auto& c : cases) {
        auto v = parseJson(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.message();
        EXPECT_EQ(v->as_string(), c.expected) << c.text;
    }
    auto message = parseJson(R"({"t":"call","id":"c1","params":{"text":"kes\ud83d"}})");
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(message->at("params").at("text").as_string(), "kes" + fffd);
    // Everything else that is not JSON stays refused, as text that is not JSON.
    for (const char* bad : {R"("\ud800)", R"("\u12")", R"(["\ud800",])", R"({"a":"\ud800")"}) {
        JsonRefusal why = JsonRefusal::TooDeep;
        EXPECT_FALSE(parseJson(bad, &why).ok()) << bad;
        EXPECT_EQ(why, JsonRefusal::Syntax) << bad;
    }
}

TEST(JsonBounds, NestingUpToTheLimitIsReadDeeperIsRefused) {
    for (size_t depth : {size_t{33}, size_t{200}, kJsonMaxDepth}) {
        const std::string text = nested(depth);
        auto v = parseJson(text);
        ASSERT_TRUE(v.ok()) << depth << ": " << v.message();
        EXPECT_EQ(stringifyJson(*v), text);  // the writer and the destructor go as deep
    }
    JsonRefusal why = JsonRefusal::Syntax;
    EXPECT_FALSE(parseJson(nested(kJsonMaxDepth + 1), &why).ok());
    EXPECT_EQ(why, JsonRefusal::TooDeep);
    why = JsonRefusal::Syntax;
    EXPECT_FALSE(parseJson(R"({"t":"run","x":)" + nested(100000) + "}", &why).ok());
    EXPECT_EQ(why, JsonRefusal::TooDeep);
    // Brackets inside strings are text.
    EXPECT_TRUE(parseJson("[\"" + std::string(5000, '[') + "\"]").ok());
}

// Counts the bytes a parse holds at its peak.
class PeakCounter final : public boost::container::pmr::memory_resource {
  public:
    size_t peak = 0;

  private:
    size_t now_ = 0;
    void* do_allocate(size_t bytes, size_t align) override {
        now_ += bytes;
        peak = std::max(peak, now_);
        return ::operator new(bytes, std::align_val_t(align));
    }
    void do_deallocate(void* p, size_t bytes, size_t align) override {
        now_ -= bytes;
        ::operator delete(p, bytes, std::align_val_t(align));
    }
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

//! Bytes the parse of `text` holds at its peak, its value stack included.
size_t parsePeak(const std::string& text) {
    PeakCounter counter;
    {
        json::storage_ptr sp(&counter);
        json::parse_options options;
        options.max_depth = kJsonMaxDepth;
        json::parser p(sp, options);
        p.reset(sp);
        boost::system::error_code ec;
        p.write(text, ec);
        EXPECT_FALSE(ec) << ec.message();
        json::value v = p.release();
    }
    return counter.peak;
}

std::string repeated(const std::string& open, const std::string& item, size_t count,
                     const std::string& close) {
    std::string out = open;
    out.reserve(open.size() + (item.size() + 1) * count + close.size());
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ',';
        out += item;
    }
    return out + close;
}

TEST(JsonBounds, DenseTextsPastTheBudgetAreRefusedBeforeTheyCost) {
    // 2 MB of small integers would take some 50 MB as values, 25 times their text.
    JsonRefusal why = JsonRefusal::Syntax;
    EXPECT_FALSE(parseJson(repeated("[", "1", 1u << 20, "]"), &why).ok());
    EXPECT_EQ(why, JsonRefusal::OverBudget);
    why = JsonRefusal::Syntax;
    EXPECT_FALSE(parseJson(repeated(R"({"t":"call","id":"c","x":[)", R"({"k":1})", 600000, "]}"), &why).ok());
    EXPECT_EQ(why, JsonRefusal::OverBudget);

    // A large text of few values, as the panel's largest messages are, is read.
    const std::string base64(8u << 20, 'A');
    auto big = parseJson(R"({"t":"mirror","files":[{"base64":")" + base64 + R"("}]})");
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->at("files").at(0).at("base64").as_string().size(), base64.size());
}

TEST(JsonBounds, WhatIsReadCostsASmallMultipleOfItsSize) {
    // Texts of each dense shape, just within the budget, and their cost once parsed.
    const std::string filler = "\"" + std::string(2u << 20, 'x') + "\"";
    const std::vector<std::pair<std::string, std::string>> items = {
        {"integers", "1"}, {"members", R"({"a":1})"}, {"arrays", "[]"}, {"strings", R"("")"}};
    for (const auto& [name, item] : items) {
        int measured = 0;
        for (size_t count = 1u << 17;; count *= 2, ++measured) {
            const std::string text = repeated("[", item, count, "," + filler + "]");
            if (!parseJson(text).ok()) break;
            const size_t peak = parsePeak(text);
            EXPECT_LT(peak, 5 * text.size() + (64u << 20)) << name << " × " << count << ": " << peak;
        }
        EXPECT_GT(measured, 0) << name;
    }
}

TEST(JsonBounds, TopLevelStringsOfAnUnreadableMessage) {
    const std::string deep = nested(5000);
    const std::string text = R"( { "x": )" + deep +
                             R"(, "t" : "run", "n": 5, "id":"r\u0031", "body": {"id":"no"},)" +
                             R"( "runId": ")" + std::string(3, '[') + R"(", "more": )" + deep;
    const auto found = topLevelStrings(text, {"t", "id", "runId", "n", "body"});
    EXPECT_EQ(found, (json::object{{"t", "run"}, {"id", "r1"}, {"runId", "[[["}}));
    EXPECT_TRUE(topLevelStrings(R"(["t","run"])", {"t"}).empty());
    EXPECT_TRUE(topLevelStrings(R"({"t":"run)", {"t"}).empty());
    EXPECT_TRUE(topLevelStrings("", {"t"}).empty());
    EXPECT_EQ(topLevelStrings(R"({"t":"a","t":"b"})", {"t"}), (json::object{{"t", "b"}}));
    EXPECT_TRUE(topLevelStrings(R"({"t":"a","t":1})", {"t"}).empty());
}

}  // namespace
}  // namespace velkarin::common

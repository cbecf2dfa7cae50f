/*
 * Tests checkCronExpression, which returns a status whose ok() tells whether the expression is
 * accepted and whose message() gives the reason for a refusal. The accepted list covers the
 * five-field dialect with ranges, lists, steps, month and weekday names, and @ shortcuts. The
 * refused list pins the exact message for each kind of fault, including a day of month that the
 * chosen months never have.
 */
#include "velkarin/protocol/cron.hpp"

#include <gtest/gtest.h>

namespace velkarin::protocol {
namespace {

TEST(Cron, AcceptsTheClassicDialect) {
    // Names and shortcuts are case-insensitive, and extra spaces and tabs around fields are
    // allowed. Leading zeros parse, weekday 7 is accepted alongside 0, a step may follow a single
    // start value, a step of 60 is allowed, and day 29 in February passes.
    for (const char* expr : {
             "* * * * *",
             "0 9 * * 1-5",
             "*/15 * * * *",
             "0 0 1 1 *",
             "5,10,15-20/2 0-23/3 1-31 1-12 0-7",
             "  0   12\t* * *  ",
             "0 9 * JAN-MAR MON-FRI",
             "0 9 * jan,Jul sun,sat",
             "30 6 * * 7",
             "0 0 29 2 *",
             "0 0 31 1-12 *",
             "10/5 * * * *",
             "*/60 * * * *",
             "@yearly",
             "@annually",
             "@monthly",
             "@weekly",
             "@daily",
             "@midnight",
             "@hourly",
             "@Daily",
             "00 09 * * *",
         }) {
        auto s = checkCronExpression(expr);
        EXPECT_TRUE(s.ok()) << expr << ": " << s.message();
    }
}

TEST(Cron, RefusesEverythingElseWithAReason) {
    // The shortcut check looks only at the first token, so "@daily *" is refused as an unknown
    // shortcut naming @daily. Steps must be 1-60. Signs, empty list items and the ?, L, W and #
    // extensions are rejected. Month names are refused in the weekday field, and weekday names in
    // the month field.
    const std::pair<const char*, const char*> cases[] = {
        {"", "cron ifadesi boş"},
        {"   ", "cron ifadesi boş"},
        {"* * * *", "cron ifadesi 5 alan olmalı (dakika saat ayın-günü ay haftanın-günü); 4 alan var"},
        {"0 * * * * *", "cron ifadesi 5 alan olmalı (dakika saat ayın-günü ay haftanın-günü); 6 alan var"},
        {"@reboot", "bilinmeyen cron kısayolu: @reboot"},
        {"@daily *", "bilinmeyen cron kısayolu: @daily"},
        {"60 * * * *", "dakika alanı 0-59 aralığında olmalı: \"60\""},
        {"* 24 * * *", "saat alanı 0-23 aralığında olmalı: \"24\""},
        {"* * 0 * *", "ayın günü alanı 1-31 aralığında olmalı: \"0\""},
        {"* * 32 * *", "ayın günü alanı 1-31 aralığında olmalı: \"32\""},
        {"* * * 13 *", "ay alanı 1-12 aralığında olmalı: \"13\""},
        {"* * * * 8", "haftanın günü alanı 0-7 aralığında olmalı: \"8\""},
        {"5-1 * * * *", "dakika alanında aralık ters: \"5-1\""},
        {"*/0 * * * *", "dakika alanında adım 1-60 olmalı: \"*/0\""},
        {"*/61 * * * *", "dakika alanında adım 1-60 olmalı: \"*/61\""},
        {"1,,2 * * * *", "dakika alanı geçersiz: \"\""},
        {"1- * * * *", "dakika alanı geçersiz: \"1-\""},
        {"1-2-3 * * * *", "dakika alanı geçersiz: \"1-2-3\""},
        {"*/2/3 * * * *", "dakika alanı geçersiz: \"*/2/3\""},
        {"? * * * *", "dakika alanı geçersiz: \"?\""},
        {"* * L * *", "ayın günü alanı geçersiz: \"L\""},
        {"* * 15W * *", "ayın günü alanı geçersiz: \"15W\""},
        {"* * * * 5#3", "haftanın günü alanı geçersiz: \"5#3\""},
        {"* * * * MONDAY", "haftanın günü alanı geçersiz: \"MONDAY\""},
        {"* * * MON *", "ay alanı geçersiz: \"MON\""},
        {"* * * * JAN", "haftanın günü alanı geçersiz: \"JAN\""},
        {"-1 * * * *", "dakika alanı geçersiz: \"-1\""},
        {"+1 * * * *", "dakika alanı geçersiz: \"+1\""},
        {"0 0 30 2 *", "ayın günü seçilen aylarda hiç yok; ifade hiç çalışmaz"},
        {"0 0 31 4,6,9,11 *", "ayın günü seçilen aylarda hiç yok; ifade hiç çalışmaz"},
    };
    // Day 30 in February, or 31 in only the 30-day months, never occurs, so these are refused when
    // the weekday field is *. The last test shows a weekday changes that.
    for (const auto& [expr, reason] : cases) {
        SCOPED_TRACE(expr);
        auto s = checkCronExpression(expr);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.message(), reason);
    }
}

TEST(Cron, ADayOfWeekKeepsAnOtherwiseImpossibleDayOfMonth) {
    // Classic cron fires when either day field matches, so day 30 of February with Mondays is fine.
    EXPECT_TRUE(checkCronExpression("0 0 30 2 1").ok());
}

}  // namespace
}  // namespace velkarin::protocol

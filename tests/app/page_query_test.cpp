#include "app/web/page_query.h"

#include <gtest/gtest.h>

namespace {

TEST(PageQuery, GoodValuesAreTaken) {
    web::PageQuery q = web::parsePageQuery("?ultrasnd=240%2C1%2C1%2C7%2C7&time=23:59:58&fps=70&check=3,1");
    EXPECT_TRUE(q.messages.empty());
    EXPECT_EQ(q.ultrasnd, "240,1,1,7,7");
    EXPECT_EQ(q.hours, 23);
    EXPECT_EQ(q.minutes, 59);
    EXPECT_EQ(q.seconds, 58);
    EXPECT_EQ(q.framesPerSecond, 70u);
    EXPECT_EQ(q.checkTicks, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(web::parsePageQuery("check=300,200&from=200").fromTick, 200);
    EXPECT_EQ(web::parsePageQuery("from=9800").fromTick, 9800);

    web::PageQuery none = web::parsePageQuery("");
    EXPECT_TRUE(none.messages.empty());
    EXPECT_FALSE(none.ultrasnd);
    EXPECT_FALSE(none.hours);
    EXPECT_EQ(none.framesPerSecond, 50u);
    EXPECT_TRUE(none.checkTicks.empty());

    // As natively, an empty ULTRASND counts as set, and "none" is passed on
    // for the machine to leave it unset.
    EXPECT_EQ(web::parsePageQuery("ultrasnd=").ultrasnd, "");
    EXPECT_EQ(web::parsePageQuery("ultrasnd=none").ultrasnd, "none");
}

// A bad value gets one line naming it and leaves its default.
TEST(PageQuery, BadValuesGetOneLineAndTheDefault) {
    struct Case {
        const char* query;
        const char* lineStart;
    };
    const Case cases[] = {
        {"time=24:00:00", "time='24:00:00' is not HH:MM:SS"},
        {"time=12:60:00", "time='12:60:00' is not HH:MM:SS"},
        {"time=1:00:00", "time='1:00:00' is not HH:MM:SS"},
        {"time=12-00-00", "time='12-00-00' is not HH:MM:SS"},
        {"time", "time='' is not HH:MM:SS"},
        {"fps=0", "fps='0' is not a frame rate"},
        {"fps=1001", "fps='1001' is not a frame rate"},
        {"fps=50fps", "fps='50fps' is not a frame rate"},
        {"fps=-5", "fps='-5' is not a frame rate"},
        {"check=1,x", "check=: 'x' is not a tick"},
        {"check=", "check=: '' is not a tick"},
        {"volume=11", "unknown query parameter 'volume' ignored"},
        {"%00=1", "unknown query parameter '?' ignored"},
        {"from=-1", "from='-1' is not a tick from 0 to 9800"},
        {"from=9801", "from='9801' is not a tick from 0 to 9800"},
        {"from=1e3", "from='1e3' is not a tick from 0 to 9800"},
        {"from=", "from='' is not a tick from 0 to 9800"},
    };
    for (const Case& c : cases) {
        web::PageQuery q = web::parsePageQuery(c.query);
        ASSERT_EQ(q.messages.size(), 1u) << c.query;
        EXPECT_EQ(q.messages[0].rfind(c.lineStart, 0), 0u) << c.query << ": " << q.messages[0];
        EXPECT_EQ(q.messages[0].find('\n'), std::string::npos);
        EXPECT_FALSE(q.hours) << c.query;
        EXPECT_EQ(q.framesPerSecond, 50u) << c.query;
        EXPECT_TRUE(q.checkTicks.empty()) << c.query;
        EXPECT_EQ(q.fromTick, 0) << c.query;
    }
    // A checked run that would start after its first checked tick starts at 0.
    web::PageQuery late = web::parsePageQuery("check=5&from=100");
    ASSERT_EQ(late.messages.size(), 1u);
    EXPECT_EQ(late.messages[0], "from=100 is after check tick 5; checking from the start");
    EXPECT_EQ(late.fromTick, 0);
    EXPECT_EQ(late.checkTicks, std::vector<int32_t>{5});
    // Several bad values: one line each.
    EXPECT_EQ(web::parsePageQuery("fps=x&time=y&z=1").messages.size(), 3u);
    // A long value is cut short in its line.
    EXPECT_LT(web::parsePageQuery("time=" + std::string(5000, '9')).messages[0].size(), 120u);
}

// A parameter given more than once counts once, with its last value, and
// gets at most one line however often its bad value is repeated.
TEST(PageQuery, RepeatedParametersCountOnce) {
    struct Case {
        const char* query;
        size_t lines;
        uint32_t fps;
    };
    const Case cases[] = {
        {"fps=0&fps=0&fps=0", 1, 50},
        {"fps=0&fps=60", 0, 60},
        {"fps=60&fps=0", 1, 50},
        {"fps=70&fps=60", 0, 60},
        {"colour=red&colour=blue&colour", 1, 50},
        {"a=1&b=2&a=3&fps=0&fps=x", 3, 50},
    };
    for (const Case& c : cases) {
        web::PageQuery q = web::parsePageQuery(c.query);
        EXPECT_EQ(q.messages.size(), c.lines) << c.query;
        EXPECT_EQ(q.framesPerSecond, c.fps) << c.query;
    }
    EXPECT_EQ(web::parsePageQuery("fps=0&fps=0").messages[0], "fps='0' is not a frame rate from 1 to 1000; using 50");
}

TEST(PageQuery, PercentDecoding) {
    // A plus sign stands for a space, as in form data.
    EXPECT_EQ(web::percentDecode("a%2Cb+c"), "a,b c");
    // Hex digits work in both cases: %4a and %4A are each "J".
    EXPECT_EQ(web::percentDecode("%41%4a%4A"), "AJJ");
    // An incomplete or invalid escape stays in the text as written, so nothing is lost and no
    // error arises.
    EXPECT_EQ(web::percentDecode("100%"), "100%");
    EXPECT_EQ(web::percentDecode("%4"), "%4");
    EXPECT_EQ(web::percentDecode("%zz"), "%zz");
    EXPECT_EQ(web::percentDecode(""), "");
}

}  // namespace

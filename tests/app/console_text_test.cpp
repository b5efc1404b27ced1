/*
 * Feeds ConsoleView a series of console writes and compares the joined results with the text a
 * terminal should get. In the cooked view, code page bytes become UTF-8, and text after a graphics
 * mode gets a line break first if the cursor is in mid-line; in raw mode bytes pass unchanged. The
 * view remembers the line position from one render to the next, so the order of writes matters.
 */
#include "app/terminal/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One write of the show's console and whether the display had been in a
// graphics mode since the write before.
struct Write {
    std::string bytes;
    bool afterGraphics;
};
struct ViewCase {
    const char* name;
    bool raw;
    std::vector<Write> writes;
    std::string shown;
};

TEST(ConsoleView, TextAfterTheGraphicsModeStartsOnAFreshLine) {
    const std::string dot = "\xC2\xB7";       // FAh
    const std::string mark = "\xE2\x96\xA0";  // FEh
    const ViewCase cases[] = {
        {"credits after the marks begin a line",
         false,
         {{"\xFA\r\n", false}, {"\xFE\xFE", false}, {"  CREDITS\r\n", true}},
         dot + "\r\n" + mark + mark + "\r\n  CREDITS\r\n"},
        {"text already at a line start gets nothing",
         false,
         {{"\xFE\r\n", false}, {"  CREDITS\r\n", true}},
         mark + "\r\n  CREDITS\r\n"},
        {"no graphics mode in between: the line goes on", false, {{"\xFE", false}, {"\xFE", false}}, mark + mark},
        {"raw bytes stay exactly as written",
         true,
         {{"\xFE\xFE", false}, {"  CREDITS\r\n", true}},
         "\xFE\xFE  CREDITS\r\n"},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so no line position carries over from the case before.
        app::ConsoleView view(c.raw);
        std::string shown;
        for (const Write& w : c.writes)
            shown += view.render(reinterpret_cast<const uint8_t*>(w.bytes.data()), w.bytes.size(), w.afterGraphics);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(view.atLineStart(), shown.ends_with("\n"));
    }
}

TEST(ConsoleView, AMessageOfItsOwnEndsTheLineForTheText) {
    app::ConsoleView view(false);
    const uint8_t marks[] = {0xFE, 0xFE};
    view.render(marks, 2, false);
    EXPECT_FALSE(view.atLineStart());
    view.lineStarted();  // a message moved the cursor to a fresh line
    const std::string credits = "  CREDITS\r\n";
    // The flag is true, yet no break is added, because lineStarted has already put the view at a
    // line start.
    EXPECT_EQ(view.render(reinterpret_cast<const uint8_t*>(credits.data()), credits.size(), true), credits);
}

}  // namespace

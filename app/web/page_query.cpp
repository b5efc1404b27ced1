/*
 * Turns the URL's query text into a PageQuery in three passes: split and decode the parameters,
 * interpret each key, then check the start tick against the check ticks. Bad values don't stop the
 * parsing; they add a line to the messages, which web_configure passes on to the page. The last
 * pass has to wait until all keys are read, because "from" and "check" may come in either order.
 */
#include "app/web/page_query.h"

#include <algorithm>
#include <cctype>

#include "app/checks/run_values.h"
#include "demo/demo_clock.h"

namespace web {
namespace {

// The value of a hex digit in either case, or -1 for another character, which percentDecode uses
// as its test for a valid escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Shown in a message: the value as given, kept short and printable.
std::string quoted(const std::string& value) {
    std::string shown;
    // Works on bytes, so a non-ASCII character can show as several question marks. The cast is
    // needed because std::isprint is undefined for negative values other than EOF.
    for (char c : value.substr(0, 40)) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    if (value.size() > 40) shown += "...";
    return "'" + shown + "'";
}

}  // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits just used. Decoded bytes are not scanned again, so "%2541"
            // gives "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

PageQuery parsePageQuery(std::string_view text) {
    // Each parameter once, in the order of its first appearance, with the
    // last value given: a repeated one is taken (and reported) once.
    std::vector<std::pair<std::string, std::string>> items;
    if (!text.empty() && text.front() == '?') text.remove_prefix(1);
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view item = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        // Decoding comes after the split, so an encoded %26 or %3D stays part of the key or value
        // and does not separate anything. Without '=', eq is npos and the whole item is the key,
        // with an empty value.
        std::string key = percentDecode(item.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1));
        auto same = std::find_if(items.begin(), items.end(), [&](const auto& known) { return known.first == key; });
        if (same != items.end()) {
            // Replaced before anything is interpreted: "fps=x&fps=60" gives 60 and no message
            // about x.
            same->second = std::move(value);
        } else {
            items.emplace_back(std::move(key), std::move(value));
        }
    }
    PageQuery query;
    for (const auto& [key, value] : items) {
        if (key == "ultrasnd") {
            query.ultrasnd = value;
        } else if (key == "time") {
            if (app::ClockTime time; app::parseTimeOfDay(value, time)) {
                // The three fields are set together; startTime in main.cpp tests just the hours
                // before it reads all three.
                query.hours = time.hours;
                query.minutes = time.minutes;
                query.seconds = time.seconds;
            } else {
                query.messages.push_back("time=" + quoted(value) + " is not HH:MM:SS; using the default");
            }
        } else if (key == "fps") {
            int64_t fps = 0;
            if (!app::parseDecimalInteger(value, fps) || fps < app::MinFramesPerSecond ||
                fps > app::MaxFramesPerSecond) {
                query.messages.push_back("fps=" + quoted(value) + " is not a frame rate from " +
                                         std::to_string(app::MinFramesPerSecond) + " to " +
                                         std::to_string(app::MaxFramesPerSecond) + "; using 50");
            } else {
                // Narrowing is harmless here, since the range was checked on the 64-bit value. The
                // 50 in the message above repeats PageQuery's default and must change with it.
                query.framesPerSecond = uint32_t(fps);
            }
        } else if (key == "check") {
            std::string error;
            if (!app::parseTickList(value, query.checkTicks, error))
                query.messages.push_back("check=: " + error + "; playing the show instead");
        } else if (key == "from") {
            int64_t tick = 0;
            if (!app::parseDecimalInteger(value, tick) || tick < 0 || tick > ShowEndTick) {
                query.messages.push_back("from=" + quoted(value) + " is not a tick from 0 to " +
                                         std::to_string(ShowEndTick) + "; starting at 0");
            } else {
                // ShowEndTick itself is accepted; for playing, web_configure lowers it to the tick
                // before.
                query.fromTick = int32_t(tick);
            }
        } else {
            query.messages.push_back("unknown query parameter " + quoted(key) + " ignored");
        }
    }
    // A checked run starts at or before its first checked tick.
    if (!query.checkTicks.empty() && query.fromTick > query.checkTicks.front()) {
        query.messages.push_back("from=" + std::to_string(query.fromTick) + " is after check tick " +
                                 std::to_string(query.checkTicks.front()) + "; checking from the start");
        // With from=500 and a first check tick of 300, the run would begin past the frame to
        // check, so it begins at 0.
        query.fromTick = 0;
    }
    return query;
}

}  // namespace web

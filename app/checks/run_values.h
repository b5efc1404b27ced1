// Values that choose what a run of the show does, read from text the same way
// by the programs' options, the window's settings and the web page's query:
// decimal numbers, tick lists, the virtual time of day and the frame rate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Numbers are plain decimal: digits, and for a real number an optional
// fraction. A leading zero does not make a number octal (010 is ten), and
// hexadecimal, exponents, signs, nan and inf are refused, as is an empty
// value. False, with `value` untouched, for anything else or an overflow.
bool parseDecimalInteger(std::string_view text, int64_t& value);
// Decimal numbers with an optional fraction ("2", "2.5", "0.25").
bool parseDecimalNumber(std::string_view text, double& value);

// The frame rates a run may take, in frames per second.
constexpr int64_t MinFramesPerSecond = 1;
constexpr int64_t MaxFramesPerSecond = 1000;

// Parses "T1,T2,..." (ticks 0..99999, sorted and made unique on the way);
// false with a one-line error naming the bad item.
bool parseTickList(const std::string& text, std::vector<int32_t>& ticks, std::string& error);

struct ClockTime {
    uint8_t hours = 0, minutes = 0, seconds = 0;
};
// Parses "HH:MM:SS" (00:00:00 to 23:59:59, two digits each).
bool parseTimeOfDay(const std::string& text, ClockTime& time);

}  // namespace app

// Values that choose what a run of the show does, read from text the same way
// by zarve-capture's options and the web page's query: tick lists and the
// virtual time of day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Parses "T1,T2,..." (ticks 0..99999, sorted and made unique on the way);
// false with a one-line error naming the bad item.
bool parseTickList(const std::string& text, std::vector<int32_t>& ticks, std::string& error);

struct ClockTime {
    uint8_t hours = 0, minutes = 0, seconds = 0;
};
// Parses "HH:MM:SS" (00:00:00 to 23:59:59, two digits each).
bool parseTimeOfDay(const std::string& text, ClockTime& time);

}  // namespace app

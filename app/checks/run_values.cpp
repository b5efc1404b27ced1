/*
 * Reads run settings from text strictly: each parser checks the characters itself and refuses the
 * whole text rather than accept part of it. allDigits is the shared gate that keeps signs, spaces
 * and empty strings out of both number parsers, and parseTickList builds on parseDecimalInteger
 * for its items.
 */
#include "app/checks/run_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app {
namespace {

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool parseDecimalInteger(std::string_view text, int64_t& value) {
    if (!allDigits(text)) return false;
    int64_t result = 0;
    for (char c : text) {
        // Tested before multiplying, so the signed result cannot overflow. With result at
        // 922337203685477580, a next digit of 7 gives exactly INT64_MAX and passes, while 8 lowers
        // the limit to 922337203685477579 and is refused.
        if (result > (INT64_MAX - (c - '0')) / 10) return false;
        result = result * 10 + (c - '0');
    }
    value = result;
    return true;
}

bool parseDecimalNumber(std::string_view text, double& value) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // A point needs digits on both sides, so "2." and ".5" are refused; "1.2.3" fails because its
    // fraction is "2.3".
    if (!allDigits(whole) || (point != std::string_view::npos && !allDigits(fraction))) return false;
    // Only digits and one point are left: strtod reads them as decimal.
    const std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
    return std::isfinite(value);
}

bool parseTickList(const std::string& text, std::vector<int32_t>& ticks, std::string& error) {
    ticks.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        size_t end = comma == std::string::npos ? text.size() : comma;
        std::string_view item(text.data() + start, end - start);
        int64_t tick = -1;
        // An empty item fails too, so "", "5,,7" and "5," are errors.
        if (!parseDecimalInteger(item, tick) || tick > 99999) {
            error = "'" + std::string(item) + "' is not a tick (0..99999)";
            ticks.clear();
            return false;
        }
        ticks.push_back(int32_t(tick));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    return true;
}

bool parseTimeOfDay(const std::string& text, ClockTime& time) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    int fields[3];
    for (int i = 0; i < 3; ++i) {
        // The fields start at offsets 0, 3 and 6, all within the eight characters checked above.
        const char high = text[size_t(i * 3)], low = text[size_t(i * 3 + 1)];
        if (high < '0' || high > '9' || low < '0' || low > '9') return false;
        fields[i] = (high - '0') * 10 + (low - '0');
    }
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return false;
    time = {uint8_t(fields[0]), uint8_t(fields[1]), uint8_t(fields[2])};
    return true;
}

}  // namespace app

#include "app/checks/run_values.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace app {

bool parseTickList(const std::string& text, std::vector<int32_t>& ticks, std::string& error) {
    ticks.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        size_t end = comma == std::string::npos ? text.size() : comma;
        std::string_view item(text.data() + start, end - start);
        int32_t tick = -1;
        auto [stop, ec] = std::from_chars(item.data(), item.data() + item.size(), tick);
        if (item.empty() || ec != std::errc() || stop != item.data() + item.size() || tick < 0 || tick > 99999) {
            error = "'" + std::string(item) + "' is not a tick (0..99999)";
            ticks.clear();
            return false;
        }
        ticks.push_back(tick);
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
        const char high = text[size_t(i * 3)], low = text[size_t(i * 3 + 1)];
        if (high < '0' || high > '9' || low < '0' || low > '9') return false;
        fields[i] = (high - '0') * 10 + (low - '0');
    }
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return false;
    time = {uint8_t(fields[0]), uint8_t(fields[1]), uint8_t(fields[2])};
    return true;
}

}  // namespace app

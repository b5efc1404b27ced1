// The page's settings from its URL query: ?ultrasnd=..., ?time=HH:MM:SS,
// ?fps=N, ?check=T1,T2,... and ?from=T. Values are percent-decoded; a parameter given
// more than once takes its last value. A bad value gets one line in
// `messages` and its default, as a bad environment value does for the
// native programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct PageQuery {
    // ULTRASND as the show sees it, "none" for unset; absent: the machine's
    // default for its fitted card.
    std::optional<std::string> ultrasnd;
    // The virtual start time; unset: the browser's time of day, or 12:00:00
    // in check mode (as the native show and capture do).
    std::optional<uint8_t> hours, minutes, seconds;
    uint32_t framesPerSecond = 50;
    // Check mode: the ticks whose frames are hashed (empty: play the show).
    std::vector<int32_t> checkTicks;
    // The tick the show starts at (checking: where the checked run starts).
    int32_t fromTick = 0;
    std::vector<std::string> messages;
};

// `query` is the URL's search part, with or without its leading '?'.
PageQuery parsePageQuery(std::string_view query);

// "%41+b" -> "A b"; a '%' not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace web

// What the page's timeline and inspector show, as JSON text for its script:
// the show's marks once, and the facts of each frame as it is made.
#pragma once

#include <string>
#include <string_view>

namespace pc {
struct Gf1;
}

namespace web {

// {"end":9800,"stages":[t1,...],"flashes":[[start,end],...],"captions":[[start,end,"text"],...]}
std::string timelineJson();

// {"tick":..,"seconds":..,"stage":..,"caption":"..","playing":true,"order":..,"pattern":..,"row":..,
//  "channels":[[note,instrument,volume],...],"voices":[sounding,active]}; `card` may be null.
std::string factsJson(const pc::Gf1* card);

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

}  // namespace web

/*
 * Builds JSON text by plain string appending, with no JSON library. Free text passes through
 * jsonString, while numbers go in through std::to_string and so need no escaping. The timeline
 * text is cached by web_timeline. The facts text is made anew for each frame queued for playing
 * and stored beside it, so the page reads the facts of the frame it took, though the show has run
 * ahead.
 */
#include "app/web/page_facts_json.h"

#include <cstdio>

#include "demo/show_facts.h"
#include "pc/gf1.h"

namespace web {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: a UTF-8 byte of 0x80 or more would otherwise
            // be negative and be escaped as a control character. Such bytes pass through
            // unchanged.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string timelineJson() {
    const ShowTimeline timeline = showTimeline();
    std::string out = "{\"end\":" + std::to_string(timeline.endTick) + ",\"stages\":[";
    for (size_t i = 0; i < timeline.stageStarts.size(); ++i)
        out += (i ? "," : "") + std::to_string(timeline.stageStarts[i]);
    out += "],\"flashes\":[";
    for (size_t i = 0; i < timeline.flashes.size(); ++i)
        out += std::string(i ? "," : "") + "[" + std::to_string(timeline.flashes[i].start) + "," +
               std::to_string(timeline.flashes[i].end) + "]";
    out += "],\"captions\":[";
    for (size_t i = 0; i < timeline.captions.size(); ++i) {
        const TimelineMark& mark = timeline.captions[i];
        out += std::string(i ? "," : "") + "[" + std::to_string(mark.start) + "," + std::to_string(mark.end) + "," +
               jsonString(mark.text) + "]";
    }
    return out + "]}";
}

std::string factsJson(const pc::Gf1* card) {
    const ShowFacts facts = currentShowFacts();
    std::string out = "{\"tick\":" + std::to_string(facts.tick) + ",\"stage\":" + std::to_string(facts.stage) +
                      ",\"caption\":" + jsonString(facts.caption) +
                      ",\"playing\":" + (facts.playing ? "true" : "false") +
                      ",\"order\":" + std::to_string(facts.order) + ",\"pattern\":" + std::to_string(facts.pattern) +
                      ",\"row\":" + std::to_string(facts.row) + ",\"channels\":[";
    for (size_t i = 0; i < facts.channels.size(); ++i) {
        const ChannelFacts& channel = facts.channels[i];
        out += std::string(i ? "," : "") + "[" + std::to_string(channel.note) + "," +
               std::to_string(channel.instrument) + "," + std::to_string(channel.volume) + "]";
    }
    out += "]";
    // Without a card the "voices" key is left out altogether, so a reader must allow for its
    // absence.
    if (card) {
        // Sounding: among the voices the card mixes, those not stopped.
        out += ",\"voices\":[" + std::to_string(pc::gf1RunningVoices(*card)) + "," +
               std::to_string(card->activeVoices) + "]";
    }
    return out + "}";
}

}  // namespace web

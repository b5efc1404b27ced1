// What zarve-xm says about a module beyond loading it: why the player
// refuses a file (the field, where it is and the limit it breaks), and which
// of the module's effects the player ignores, with the cells that use each.
// The player plays the subset of XM the show's music needs; a module written
// for a general player uses more, and the tool says so instead of playing it
// wrongly without a word.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "music/module.h"

namespace app {

// Layouts the loader would misread rather than refuse: a file version other
// than 1.04, and samples packed with ADPCM. Empty when there is none, else
// one line saying what, where and what the player reads.
std::string unreadableLayout(std::span<const uint8_t> image);

// The first field of an XM image that breaks a rule of the loader, as one
// line: which field, where in the file, its value and the limit. Empty when
// the image keeps every rule.
std::string refusalReason(std::span<const uint8_t> image);

struct IgnoredEffect {
    std::string code;  // as trackers show it: "0xy", "E5x", "volume Bx"
    std::string name;
    uint32_t cells = 0;
};

// The effects of the song's patterns that the player ignores, in effect
// order, each with the number of pattern cells that use it.
std::vector<IgnoredEffect> ignoredEffects(const Song& song);

// "this module uses effects the player ignores: 0xy arpeggio (1243 cells),
// ...; it will not sound as composed", or empty when it uses none.
std::string ignoredEffectsSummary(const std::vector<IgnoredEffect>& effects);

}  // namespace app

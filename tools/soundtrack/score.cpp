// The score compiler: reads the text notation of content/music/zarve.score
// and writes an XM module (linear frequencies, one synthesised sample per
// instrument). The notation is described at the top of the score itself.
//
// The compiler only emits commands the show's player implements, checks every
// pattern against its declared length, and checks the arrangement's "@tick"
// marks against the tick at which each pattern really starts.
#include "tools/soundtrack/soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "music/xm_builder.h"

namespace soundtrack {
namespace {

// Turns score text into a grid of cells and then into module bytes. compileScore reads the text
// line by line into one Compiler; expand and expandToken call each other to flatten a track line
// and its phrases into Steps, and parseTrack lays those steps into the rows of the open pattern.
// After the whole text is read without error, note cuts are added, the arrangement is walked to
// check the marks, and writeModule fills the structures that buildXmImage turns into bytes.
// Parsing functions that take the Compiler report failure by storing a message in it and returning
// false.
struct Cell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t parameter = 0;
    // Effect 0 with a parameter is a real XM command, the arpeggio, so the effect number alone
    // cannot tell an empty cell.
    bool hasEffect() const { return effect != 0 || parameter != 0; }
};

// Points are (tick, value) pairs. sustain and the loop bounds are indexes into points, not ticks,
// and -1 means unset; envelopeShape turns that into flag bits.
struct EnvelopeDef {
    std::vector<std::pair<int, int>> points;
    int sustain = -1;
    int loopStart = -1, loopEnd = -1;
};

// number is the one-based place in the declaration order and is what cells store, which leaves 0
// free for no instrument. The default note 49 is C-4: 4 * 12 + 0 + 1.
struct InstrumentDef {
    std::string name, recipe;
    int number = 0;
    int volume = 64, panning = 128, fadeOut = 0;
    int defaultNote = 49;
    EnvelopeDef volumeEnvelope, panningEnvelope;
    SynthSample sample;
};

struct ChannelDef {
    std::string name;
    int instrument = 0;  // default instrument number
    int panning = -1;    // set with effect 8 on notes when >= 0
    bool cut = false;    // cut a sounding note just before the next one
};

// cells is sized once, when the pattern statement is read, and starts out empty. filled makes a
// second track line for the same channel an error instead of an overwrite.
struct PatternDef {
    std::string name;
    int rows = 0;
    int scale = 100;                       // percent applied to every volume in the pattern
    std::vector<std::vector<Cell>> cells;  // [row][channel]
    std::vector<bool> filled;              // channel written by a track line
};

// One expanded step of a track: a note (or key-off, or nothing) and its
// modifiers, lasting `rows` rows.
struct Step {
    int note = 0;        // 0 none, 1..96, 97 key-off
    // Two more negative values occur: -2 and -3 stand for 60 and 35 percent of the instrument's
    // volume. expandToken is not given the instrument, so parseTrack works them out.
    int volume = -1;     // 0..64 or -1
    int volumeByte = 0;  // other volume-column command
    int effect = -1, parameter = 0;
    bool legato = false;  // no instrument number
    int rows = 1;
    int scale = -1;  // a '%NN' mark: later volumes on the line are scaled
};

// State of one compilation. instrumentOrder stands beside the map because the map sorts by name,
// whereas instrument numbers follow the order of declaration.
struct Compiler {
    std::map<std::string, InstrumentDef> instruments;
    std::vector<std::string> instrumentOrder;
    std::vector<ChannelDef> channels;
    std::map<std::string, std::vector<std::string>> phrases;
    std::vector<PatternDef> patterns;
    std::map<std::string, int> patternIndex;
    std::vector<int> order;
    // The position may equal the final size of order when a mark stands after the last pattern;
    // such a mark checks the song's end.
    std::vector<std::pair<int, int>> marks;  // order position, tick
    std::string songName = "zarve";
    int speed = 6, tempo = 125, restart = 0;
    int mix = 100;  // percent applied to every volume of the song
    int lead = 0;   // ticks by which each "@tick" section starts early
    int lineNumber = 0;
    std::string error;

    // Keeps the first message, so a later failure cannot hide the cause. lineNumber must name the
    // line at fault at the moment of the call, which is why compileScore exchanges it around
    // parseTrack.
    bool fail(const std::string& message) {
        if (error.empty()) error = "score line " + std::to_string(lineNumber) + ": " + message;
        return false;
    }
};

// Empty parts between separators are kept, but a separator at the very end adds none and empty
// text gives no parts: 'a::b' has three, 'a:' has one.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Decimal integers of at most six digits (every number in a score is small).
bool toInt(const std::string& text, int& value) {
    // The size limit counts a sign too and keeps the number well inside an int. Empty text is
    // refused here because strtol would stop at its end and the check below would take it for 0.
    if (text.empty() || text.size() > 7) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Anything left after the digits, as in 12a, makes the text invalid. value then keeps what it
    // held before, so a caller's default survives.
    if (*end != '\0') return false;
    value = static_cast<int>(v);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Semitone of each letter above C, indexed by letter - 'A'.
constexpr int LetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};

// "C-4", "C#4", "Db4" to note numbers 1..96 (C-0 = 1).
bool parseNote(const std::string& text, int& note) {
    if (text.size() != 3) return false;
    if (text[0] < 'A' || text[0] > 'G') return false;
    int semitone = LetterSemitones[text[0] - 'A'];
    if (text[1] == '#')
        semitone += 1;
    else if (text[1] == 'b')
        semitone -= 1;
    else if (text[1] != '-')
        return false;
    if (text[2] < '0' || text[2] > '7') return false;
    // C#4 is 4 * 12 + 1 + 1 = 50. An accidental may cross the octave: Cb4 gives 48, the same as
    // B-3. Cb0 gives 0 and B#7 gives 97, and the range check refuses both; 97 would otherwise be
    // taken for a key-off.
    note = (text[2] - '0') * 12 + semitone + 1;
    return note >= 1 && note <= 96;
}

bool parseEnvelope(Compiler& c, const std::string& text, EnvelopeDef& env) {
    for (const std::string& point : split(text, ',')) {
        const auto xy = split(point, ':');
        int x = 0, y = 0;
        if (xy.size() != 2 || !toInt(xy[0], x) || !toInt(xy[1], y) || y < 0 || y > 64 || x < 0)
            return c.fail("bad envelope point '" + point + "'");
        // Time must grow strictly, so a second point on the same tick is refused as well:
        // 0:64,10:32 passes, 0:64,0:32 does not.
        if (!env.points.empty() && x <= env.points.back().first)
            return c.fail("envelope points must move forward in time");
        env.points.push_back({x, y});
    }
    // An XM instrument has twelve point slots per envelope.
    if (env.points.size() < 2 || env.points.size() > 12) return c.fail("an envelope needs 2 to 12 points");
    return true;
}

// Both ends are envelope point indexes. A negative one cannot get through, as its sign counts as a
// separator, and first <= last lets parseInstrument check the upper end alone.
bool parseRange(Compiler& c, const std::string& text, int& first, int& last) {
    const auto parts = split(text, '-');
    if (parts.size() != 2 || !toInt(parts[0], first) || !toInt(parts[1], last) || first > last)
        return c.fail("bad range '" + text + "'");
    return true;
}

// Fills a local definition and stores it only after the settings, the envelope indexes and the
// synthesis have all succeeded, so a failed line leaves no half-made instrument.
bool parseInstrument(Compiler& c, const std::vector<std::string>& w) {
    if (w.size() < 3) return c.fail("instrument needs a name and settings");
    InstrumentDef def;
    def.name = w[1];
    if (c.instruments.count(def.name)) return c.fail("instrument '" + def.name + "' defined twice");
    for (size_t i = 2; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return c.fail("expected key=value, got '" + w[i] + "'");
        const std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        bool ok = true;
        if (key == "synth")
            def.recipe = value;
        else if (key == "vol")
            ok = toInt(value, def.volume) && def.volume >= 0 && def.volume <= 64;
        else if (key == "pan")
            ok = toInt(value, def.panning) && def.panning >= 0 && def.panning <= 255;
        else if (key == "fade")
            ok = toInt(value, def.fadeOut) && def.fadeOut >= 0 && def.fadeOut <= 65535;
        else if (key == "note")
            ok = parseNote(value, def.defaultNote);
        else if (key == "venv") {
            if (!parseEnvelope(c, value, def.volumeEnvelope)) return false;
        } else if (key == "penv") {
            if (!parseEnvelope(c, value, def.panningEnvelope)) return false;
        } else if (key == "vsus")
            ok = toInt(value, def.volumeEnvelope.sustain);
        else if (key == "psus")
            ok = toInt(value, def.panningEnvelope.sustain);
        else if (key == "vloop") {
            if (!parseRange(c, value, def.volumeEnvelope.loopStart, def.volumeEnvelope.loopEnd)) return false;
        } else if (key == "ploop") {
            if (!parseRange(c, value, def.panningEnvelope.loopStart, def.panningEnvelope.loopEnd)) return false;
        } else
            return c.fail("unknown instrument setting '" + key + "'");
        if (!ok) return c.fail("bad value in '" + w[i] + "'");
    }
    // Checked after the loop because settings come in any order and vsus may stand before venv. An
    // envelope without points has n = 0, so an index of 0 or more is refused there while the unset
    // -1 passes.
    for (const EnvelopeDef* env : {&def.volumeEnvelope, &def.panningEnvelope}) {
        const int n = static_cast<int>(env->points.size());
        if (env->sustain >= n || env->loopEnd >= n) return c.fail("envelope point index out of range");
    }
    if (!synthesise(def.recipe, def.sample)) return c.fail("unknown synth '" + def.recipe + "'");
    // Taken before the name is pushed: the first instrument sees a size of 0 and becomes number 1.
    def.number = static_cast<int>(c.instrumentOrder.size()) + 1;
    c.instrumentOrder.push_back(def.name);
    c.instruments[def.name] = std::move(def);
    return true;
}

// The instrument is looked up at once and kept as a number, so it has to be declared above the
// channel. The place in channels becomes the column in the pattern rows.
bool parseChannel(Compiler& c, const std::vector<std::string>& w) {
    if (w.size() < 3) return c.fail("channel needs a name and an instrument");
    ChannelDef def;
    def.name = w[1];
    auto it = c.instruments.find(w[2]);
    if (it == c.instruments.end()) return c.fail("unknown instrument '" + w[2] + "'");
    def.instrument = it->second.number;
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "cut")
            def.cut = true;
        else if (w[i].rfind("pan=", 0) == 0) {
            if (!toInt(w[i].substr(4), def.panning) || def.panning < 0 || def.panning > 255)
                return c.fail("bad pan '" + w[i] + "'");
        } else
            return c.fail("unknown channel setting '" + w[i] + "'");
    }
    c.channels.push_back(def);
    if (c.channels.size() > 32) return c.fail("at most 32 channels");
    return true;
}

// The commands the show's player acts on. Everything else is refused, so
// the music never relies on an effect that would be ignored.
bool effectAllowed(int effect, int parameter) {
    switch (effect) {
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x5:
    case 0x6:
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xC:
    case 0xF: return true;
    // For command E the parameter's high digit picks the sub-command and the low digit is its
    // value: E92 is tested as 9 and passes, E60 is refused.
    case 0xE: {
        const int x = parameter >> 4;
        return x == 0x9 || x == 0xA || x == 0xB || x == 0xC || x == 0xD;
    }
    default: return false;
    }
}

// A later modifier of the same kind overwrites an earlier one. A volume and a volume-column
// command may both be set here; parseTrack refuses the pair, because both need the same byte.
bool parseModifiers(Compiler& c, const std::vector<std::string>& mods, Step& step) {
    for (const std::string& m : mods) {
        if (m.empty()) return c.fail("empty modifier");
        if (m[0] == 'v') {
            if (!toInt(m.substr(1), step.volume) || step.volume < 0 || step.volume > 64)
                return c.fail("bad volume '" + m + "'");
        } else if ((m[0] == '>' || m[0] == '<' || m[0] == '+' || m[0] == '-' || m[0] == 'p') && m.size() == 2 &&
                   hexDigit(m[1]) >= 0) {
            // Volume column: slides per tick (0x7x up, 0x6x down), fine
            // slides once per row (0x9x up, 0x8x down), panning (0xCx).
            const int base = m[0] == '>' ? 0x70 : m[0] == '<' ? 0x60 : m[0] == '+' ? 0x90 : m[0] == '-' ? 0x80 : 0xC0;
            // The base fills the high digit and the argument the low one: '>4' gives 0x74, 'pC'
            // gives 0xCC. Even '<0' gives 0x60, so a volumeByte of 0 can stand for none.
            step.volumeByte = base + hexDigit(m[1]);
        } else if (m == "l") {
            step.legato = true;
        } else if (m.size() == 3 && hexDigit(m[0]) >= 0 && hexDigit(m[1]) >= 0 && hexDigit(m[2]) >= 0) {
            step.effect = hexDigit(m[0]);
            step.parameter = hexDigit(m[1]) * 16 + hexDigit(m[2]);
            if (!effectAllowed(step.effect, step.parameter)) return c.fail("command '" + m + "' is not played");
        } else {
            return c.fail("unknown modifier '" + m + "'");
        }
    }
    return true;
}

bool expand(Compiler& c, const std::vector<std::string>& tokens, int transpose, int defaultNote, std::vector<Step>& out,
            int depth);

// Appends the steps of one token to out. Written-out notes are moved by transpose; rests, key-offs
// and default notes are not, so a phrase of x steps sounds the same however it is shifted.
bool expandToken(Compiler& c, const std::string& token, int transpose, int defaultNote, std::vector<Step>& out,
                 int depth) {
    // words never returns an empty token, so the first character can be read without a check.
    if (token[0] == '@') {
        // @name, then optional +N / -N transposition and xN repetition.
        size_t i = 1;
        while (i < token.size() && (std::isalnum(static_cast<unsigned char>(token[i])) || token[i] == '_')) ++i;
        std::string name = token.substr(1, i - 1);
        int shift = 0, times = 1;
        // "@namex3": the name ends where a repeat count follows.
        const size_t x = name.rfind('x');
        // The scan above takes letters and digits alike, so '@riffx3' arrives here as the name
        // riffx3. A phrase really called that wins; otherwise the last x splits it into riff and
        // times = 3.
        if (!c.phrases.count(name) && x != std::string::npos && x > 0 && x + 1 < name.size() &&
            c.phrases.count(name.substr(0, x)) && toInt(name.substr(x + 1), times)) {
            name = name.substr(0, x);
        }
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            size_t j = i + 1;
            while (j < token.size() && std::isdigit(static_cast<unsigned char>(token[j]))) ++j;
            if (!toInt(token.substr(i + 1, j - i - 1), shift)) return c.fail("bad transposition in '" + token + "'");
            if (token[i] == '-') shift = -shift;
            i = j;
        }
        if (i < token.size() && token[i] == 'x') {
            // times differs from 1 if the name already carried such a count, so a form with two
            // counts, like '@riffx3+5x2', is refused.
            if (times != 1 || !toInt(token.substr(i + 1), times) || times < 1)
                return c.fail("bad repeat in '" + token + "'");
            i = token.size();
        }
        if (i != token.size()) return c.fail("bad phrase reference '" + token + "'");
        if (times > 256 || shift > 96) return c.fail("repeat or transposition too large in '" + token + "'");
        auto it = c.phrases.find(name);
        if (it == c.phrases.end()) return c.fail("unknown phrase '" + name + "'");
        // Shifts add up through nesting: '@riff+12' inside a phrase played with +5 moves the notes
        // by 17. The default note is handed down unchanged.
        for (int k = 0; k < times; ++k)
            if (!expand(c, it->second, transpose + shift, defaultNote, out, depth + 1)) return false;
        return true;
    }
    if (token[0] == '[') {
        // Step string: one character per row.
        if (token.back() != ']') return c.fail("unclosed step string '" + token + "'");
        // The bounds leave out the brackets, so '[x..^]' gives four steps of one row each and '[]'
        // gives none.
        for (size_t i = 1; i + 1 < token.size(); ++i) {
            Step s;
            switch (token[i]) {
            case '.': break;
            case 'x': s.note = defaultNote; break;
            case 'X':
                s.note = defaultNote;
                s.volume = 64;
                break;
            case 'o':
                s.note = defaultNote;
                s.volume = -2;
                break;  // 60 % of default
            case 'g':
                s.note = defaultNote;
                s.volume = -3;
                break;  // 35 % of default
            case 'r':
                s.note = defaultNote;
                s.volume = -2;
                // E92 retriggers the note every 2 ticks within its row, which makes a short roll.
                s.effect = 0xE;
                s.parameter = 0x92;
                break;
            case '^': s.note = 97; break;
            default: return c.fail(std::string("bad step character '") + token[i] + "'");
            }
            out.push_back(s);
        }
        return true;
    }
    // A scale mark travels in the step list with no rows of its own, so it acts from its place in
    // the line onwards. One inside a phrase stays in force after the phrase ends.
    if (token[0] == '%') {
        Step s;
        s.rows = 0;
        if (!toInt(token.substr(1), s.scale) || s.scale < 0 || s.scale > 200)
            return c.fail("bad scale '" + token + "'");
        out.push_back(s);
        return true;
    }
    // note / '.' / '^', then *rows, then :modifiers
    // "*N" may stand after the note or after its modifiers.
    Step s;
    // The length is cut out of a copy, so 'C-4*8:v32' and 'C-4:v32*8' both leave 'C-4:v32' with 8
    // rows.
    std::string body = token;
    const size_t star = body.find('*');
    if (star != std::string::npos) {
        size_t end = star + 1;
        while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end]))) ++end;
        if (!toInt(body.substr(star + 1, end - star - 1), s.rows) || s.rows < 1 || s.rows > 256)
            return c.fail("bad length in '" + token + "'");
        body.erase(star, end - star);
    }
    std::vector<std::string> mods = split(body, ':');
    std::string head = mods[0];
    mods.erase(mods.begin());
    if (head == ".") {
        s.note = 0;
    } else if (head == "^") {
        s.note = 97;
    } else if (head == "x") {
        s.note = defaultNote;
    } else if (head == "X") {
        s.note = defaultNote;
        s.volume = 64;
    } else {
        if (!parseNote(head, s.note)) return c.fail("bad note '" + head + "'");
        // The range has to be tested again after the shift: C-7 is 85, and 12 semitones up would
        // be 97, the key-off value.
        s.note += transpose;
        if (s.note < 1 || s.note > 96) return c.fail("note out of range after transposition in '" + token + "'");
    }
    if (!parseModifiers(c, mods, s)) return false;
    out.push_back(s);
    return true;
}

// A track never needs more steps than a pattern has rows; this bound keeps a
// runaway phrase from eating memory.
constexpr size_t MaxTrackSteps = 4096;

// The step limit is tested after each token at each depth, so repeats in nested phrases are
// stopped while they grow. The depth limit ends a phrase that refers back to itself, which would
// otherwise recurse without end.
bool expand(Compiler& c, const std::vector<std::string>& tokens, int transpose, int defaultNote, std::vector<Step>& out,
            int depth) {
    if (depth > 16) return c.fail("phrases nest too deeply");
    for (const std::string& t : tokens) {
        if (!expandToken(c, t, transpose, defaultNote, out, depth)) return false;
        if (out.size() > MaxTrackSteps) return c.fail("a track expands to more than 4096 steps");
    }
    return true;
}

// Takes a track line already joined with its continuation lines. A head such as 'lead/bell:' plays
// channel lead with instrument bell for this line; without a slash the channel's own instrument is
// used. Rows after the last step stay empty.
bool parseTrack(Compiler& c, PatternDef& pattern, const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return c.fail("track line needs 'channel:'");
    std::string head = line.substr(0, colon);
    std::vector<std::string> tokens = words(line.substr(colon + 1));
    std::vector<std::string> hw = words(head);
    if (hw.size() != 1) return c.fail("bad track head '" + head + "'");
    std::string channelName = hw[0], instrumentName;
    const size_t slash = channelName.find('/');
    if (slash != std::string::npos) {
        instrumentName = channelName.substr(slash + 1);
        channelName = channelName.substr(0, slash);
    }
    int channel = -1;
    for (size_t i = 0; i < c.channels.size(); ++i)
        if (c.channels[i].name == channelName) channel = static_cast<int>(i);
    if (channel < 0) return c.fail("unknown channel '" + channelName + "'");
    if (pattern.filled[channel]) return c.fail("channel '" + channelName + "' written twice in a pattern");
    pattern.filled[channel] = true;
    const ChannelDef& ch = c.channels[channel];
    const InstrumentDef* inst = nullptr;
    for (auto& [name, def] : c.instruments)
        if (instrumentName.empty() ? def.number == ch.instrument : name == instrumentName) inst = &def;
    if (!inst) return c.fail("unknown instrument '" + instrumentName + "'");

    // '~' first on a line: steps past the pattern's end are dropped (echoes).
    bool truncate = false;
    if (!tokens.empty() && tokens[0] == "~") {
        truncate = true;
        tokens.erase(tokens.begin());
    }
    std::vector<Step> steps;
    if (!expand(c, tokens, 0, inst->defaultNote, steps, 0)) return false;
    int row = 0, scale = pattern.scale;
    for (const Step& s : steps) {
        if (s.scale >= 0) {
            // A mark is relative to the pattern, not to the mark before it: in a pattern at 80,
            // %50 gives 40 and a following %100 returns to 80.
            scale = pattern.scale * s.scale / 100;
            continue;
        }
        // With '~', a note that starts inside the pattern is kept even if its length runs over the
        // end.
        if (row >= pattern.rows && truncate) break;
        // A step that gets here lasts at least one row, so this test and the one above together
        // keep row below pattern.rows for the cell access that follows.
        if (row + s.rows > pattern.rows && !truncate)
            return c.fail("channel '" + channelName + "' runs past the pattern's " + std::to_string(pattern.rows) +
                          " rows");
        // Just the first row of a step is written; its other rows stay empty, which lets the note
        // sound on.
        Cell& cell = pattern.cells[row][channel];
        if (s.note != 0) {
            cell.note = static_cast<uint8_t>(s.note);
            if (s.note != 97 && !s.legato) cell.instrument = static_cast<uint8_t>(inst->number);
        }
        int volume = s.volume;
        // The added 50 rounds to the nearest value: an instrument at 64 gives 3890 / 100 = 38 here
        // and 2290 / 100 = 22 for the 35 percent step.
        if (volume == -2) volume = (inst->volume * 60 + 50) / 100;
        if (volume == -3) volume = (inst->volume * 35 + 50) / 100;
        // A note without a volume plays at the sample's own, which a scale cannot reach, so it is
        // given an explicit one. At scale 100 it is left alone, and the song's mix still reaches
        // it through the sample volume set in writeModule.
        if (scale != 100 && s.note != 0 && s.note != 97 && volume < 0) volume = inst->volume;
        // Scale and mix are both percentages, hence the division by 10000, with 5000 added for
        // rounding: 48 at scale 50 and mix 80 gives 197000 / 10000 = 19. The cap is needed because
        // scales go up to 200.
        if (volume >= 0) volume = std::min(64, (volume * scale * c.mix + 5000) / 10000);
        // At a scale other than 100 this also refuses a slide or panning command on a note without
        // a volume, as that note has just been given one.
        if (volume >= 0 && s.volumeByte) return c.fail("a cell holds one volume-column command");
        // In XM's volume column 0x10 to 0x50 set the volumes 0 to 64, so a volume of 0 still
        // leaves a nonzero byte and differs from none.
        if (volume >= 0) cell.volume = static_cast<uint8_t>(0x10 + volume);
        if (s.volumeByte) cell.volume = static_cast<uint8_t>(s.volumeByte);
        if (s.effect >= 0) {
            cell.effect = static_cast<uint8_t>(s.effect);
            cell.parameter = static_cast<uint8_t>(s.parameter);
        } else if (ch.panning >= 0 && s.note != 0 && s.note != 97) {
            // A cell has one effect slot, so a note's own command takes precedence and the
            // channel's panning is then not written for it.
            cell.effect = 0x8;
            cell.parameter = static_cast<uint8_t>(ch.panning);
        }
        row += s.rows;
    }
    return true;
}

// Cuts a sounding note on the last tick before the next note of a `cut`
// channel, so that the card's voice restart begins from silence.
void addCuts(Compiler& c, PatternDef& pattern) {
    for (size_t ch = 0; ch < c.channels.size(); ++ch) {
        if (!c.channels[ch].cut) continue;
        // Starts at row 1 because row 0 has no row before it in this pattern; addBoundaryCuts
        // covers that case.
        for (int r = 1; r < pattern.rows; ++r) {
            const Cell& next = pattern.cells[r][ch];
            Cell& before = pattern.cells[r - 1][ch];
            // Effects 3 and 5 glide from the sounding note to the new one instead of starting it,
            // so a cut would silence the very note they need.
            if (next.note == 0 || next.note == 97 || next.effect == 0x3 || next.effect == 0x5) continue;
            // A cell that starts a note is left alone, since the cut would shorten that note
            // itself, and a command already there is kept.
            if (before.note != 0 || before.hasEffect()) continue;
            before.effect = 0xE;
            before.parameter = 0xC4;
        }
    }
}

// The same at pattern ends: the last row of a pattern gets the cut when
// every pattern that follows it in the arrangement starts with a note there.
void addBoundaryCuts(Compiler& c) {
    // A pattern is stored once however often the order uses it, so a cut in it is heard at each
    // use. If it stands at positions 2 and 5 and the pattern at 3 starts with a note but the one
    // at 6 does not, no cut is written, as it would silence a note that rings on into 6.
    for (size_t index = 0; index < c.patterns.size(); ++index) {
        PatternDef& p = c.patterns[index];
        for (size_t ch = 0; ch < c.channels.size(); ++ch) {
            if (!c.channels[ch].cut) continue;
            bool used = false, allStart = true;
            for (size_t i = 0; i < c.order.size(); ++i) {
                if (c.order[i] != static_cast<int>(index)) continue;
                used = true;
                // After the last position playback goes on at the restart position, so the pattern
                // there counts as the follower.
                const size_t next = i + 1 < c.order.size() ? i + 1 : static_cast<size_t>(c.restart);
                const Cell& first = c.patterns[c.order[next]].cells[0][ch];
                if (first.note == 0 || first.note == 97 || first.effect == 0x3 || first.effect == 0x5) allStart = false;
            }
            Cell& last = p.cells[p.rows - 1][ch];
            // used matters because allStart is still true for a pattern the order does not
            // mention.
            if (used && allStart && last.note == 0 && !last.hasEffect()) {
                last.effect = 0xE;
                last.parameter = 0xC4;
            }
        }
    }
}

// Order lines append, so an arrangement may be spread over several of them. Names are resolved at
// once, which means a pattern has to be defined above the order that plays it.
bool parseOrder(Compiler& c, const std::vector<std::string>& w) {
    for (size_t i = 1; i < w.size(); ++i) {
        std::string item = w[i];
        if (item[0] == '@') {
            int tick = 0;
            if (!toInt(item.substr(1), tick)) return c.fail("bad tick mark '" + item + "'");
            // The mark belongs to the next pattern appended, whose position will be the present
            // size.
            c.marks.push_back({static_cast<int>(c.order.size()), tick});
            continue;
        }
        int times = 1;
        const size_t x = item.find('x');
        // 'versex4' becomes verse played four times. If what follows the x is no number, toInt
        // leaves times at 1 and the whole item is looked up as a name.
        if (x != std::string::npos && x > 0 && std::isdigit(static_cast<unsigned char>(item.back())) &&
            toInt(item.substr(x + 1), times)) {
            item = item.substr(0, x);
        }
        auto it = c.patternIndex.find(item);
        if (it == c.patternIndex.end()) return c.fail("unknown pattern '" + item + "'");
        for (int k = 0; k < times; ++k) c.order.push_back(it->second);
    }
    return true;
}

XmEnvelopeShape envelopeShape(const EnvelopeDef& env) {
    XmEnvelopeShape shape;
    for (const auto& [ticks, value] : env.points) shape.points.emplace_back(uint16_t(ticks), uint16_t(value));
    if (!env.points.empty()) {
        // The type is a set of XM flags: 1 switches the envelope on, 2 the sustain point, 4 the
        // loop. An envelope with a sustain point and no loop gets 3.
        shape.type = 1;
        if (env.sustain >= 0) shape.type |= 2;
        if (env.loopStart >= 0) shape.type |= 4;
    }
    // An unset -1 is written as 0; the flags above decide whether the index counts.
    shape.sustainPoint = uint8_t(std::max(0, env.sustain));
    shape.loopStart = uint8_t(std::max(0, env.loopStart));
    shape.loopEnd = uint8_t(std::max(0, env.loopEnd));
    return shape;
}

std::vector<uint8_t> writeModule(const Compiler& c) {
    XmModuleSpec module;
    module.name = c.songName;
    module.tracker = "zarve soundtrack";
    module.packEveryCell = true;
    module.channels = uint16_t(c.channels.size());
    module.restartPosition = uint16_t(c.restart);
    module.speed = uint16_t(c.speed);
    module.tempo = uint16_t(c.tempo);
    // compileScore allows at most 254 patterns, so each index fits in a byte.
    for (int position : c.order) module.orders.push_back(uint8_t(position));

    for (const PatternDef& p : c.patterns) {
        XmPatternSpec& pattern = module.addPattern(uint16_t(p.rows));
        for (int r = 0; r < p.rows; ++r) {
            for (size_t ch = 0; ch < c.channels.size(); ++ch) {
                const Cell& cell = p.cells[r][ch];
                pattern.at(uint16_t(r), uint16_t(ch)) = {cell.note, cell.instrument, cell.volume, cell.effect,
                                                         cell.parameter};
            }
        }
    }

    // Cells refer to instruments by their place in the module, so this must follow the declaration
    // order. Walking the map would sort them by name and give notes the wrong instrument.
    for (const std::string& name : c.instrumentOrder) {
        const InstrumentDef& inst = c.instruments.at(name);
        const SynthSample& s = inst.sample;
        XmInstrumentSpec& instrument = module.instruments.emplace_back();
        instrument.name = inst.name;
        instrument.volumeEnvelope = envelopeShape(inst.volumeEnvelope);
        instrument.panningEnvelope = envelopeShape(inst.panningEnvelope);
        instrument.fadeOut = uint16_t(inst.fadeOut);

        XmSampleSpec& sample = instrument.samples.emplace_back();
        sample.name = inst.recipe;
        sample.sixteenBit = s.is16Bit;
        sample.frames = s.frames;
        if (s.loops) {
            sample.loopType = 1;
            sample.loopStart = s.loopStart;
            sample.loopLength = s.loopLength;
        }
        // The mix is applied here for notes without a volume and in parseTrack for those with one,
        // which keeps the two in proportion. 48 at mix 80 gives 3890 / 100 = 38.
        sample.volume = uint8_t((inst.volume * c.mix + 50) / 100);
        sample.panning = uint8_t(inst.panning);
        tuning(s, sample.relativeNote, sample.fineTune);
    }
    return buildXmImage(module);
}

}  // namespace

// module and report are written only after all checks have passed; on failure error is the one
// output that changes.
bool compileScore(const std::string& scoreText, std::vector<uint8_t>& module, std::string& error, std::string& report) {
    Compiler c;
    PatternDef* open = nullptr;
    std::istringstream in(scoreText);
    std::string line;
    std::string pendingPhrase;  // phrase continued on indented lines
    std::string pendingTrack;   // track line continued on indented lines
    int trackLine = 0;
    while (std::getline(in, line)) {
        ++c.lineNumber;
        // '#' starts a comment at the line start or after a blank (C#4 is a note).
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line = line.substr(0, i);
                break;
            }
        }
        const std::vector<std::string> w = words(line);
        // Blank and comment-only lines are skipped before the indentation is looked at, so they do
        // not end a phrase or a track.
        if (w.empty()) continue;
        const bool indented = line[0] == ' ' || line[0] == '\t';
        if (indented && !pendingPhrase.empty()) {
            auto& tokens = c.phrases[pendingPhrase];
            tokens.insert(tokens.end(), w.begin(), w.end());
            continue;
        }
        pendingPhrase.clear();
        // The colon has to end the first word to open a new track, because a continuation may
        // start with a token like 'C-4:v32', where the colon sits inside.
        if (indented && open) {
            // A track line starts with "channel:"; other lines continue it.
            if (w[0].back() == ':' || pendingTrack.empty()) {
                if (!pendingTrack.empty()) {
                    // An error should name the line on which the track began, so that number is
                    // exchanged in for the call and the reading position is exchanged back after
                    // it.
                    std::swap(trackLine, c.lineNumber);
                    const bool ok = parseTrack(c, *open, pendingTrack);
                    std::swap(trackLine, c.lineNumber);
                    if (!ok) break;
                }
                pendingTrack = line;
                trackLine = c.lineNumber;
            } else {
                pendingTrack += " " + line;
            }
            continue;
        }
        // Has to run before open is cleared and before another pattern is added: open points into
        // c.patterns, and push_back may move the elements.
        if (open && !pendingTrack.empty()) {
            std::swap(trackLine, c.lineNumber);
            const bool ok = parseTrack(c, *open, pendingTrack);
            std::swap(trackLine, c.lineNumber);
            pendingTrack.clear();
            if (!ok) break;
        }
        open = nullptr;
        if (w[0] == "song") {
            for (size_t i = 1; i + 1 < w.size(); i += 2) {
                int v = 0;
                if (w[i] == "name")
                    c.songName = w[i + 1];
                else if (!toInt(w[i + 1], v)) {
                    // The break leaves just the settings loop. Reading goes on, but fail keeps
                    // this message and the check after the loop still refuses the score.
                    c.fail("bad song setting");
                    break;
                } else if (w[i] == "speed")
                    c.speed = v;
                else if (w[i] == "tempo")
                    c.tempo = v;
                else if (w[i] == "restart")
                    c.restart = v;
                else if (w[i] == "mix" && v >= 1 && v <= 100)
                    c.mix = v;
                else if (w[i] == "lead" && v >= 0 && v <= 10)
                    c.lead = v;
                else {
                    c.fail("unknown song setting '" + w[i] + "'");
                    break;
                }
            }
        } else if (w[0] == "instrument") {
            if (!parseInstrument(c, w)) break;
        } else if (w[0] == "channel") {
            if (!parseChannel(c, w)) break;
        } else if (w[0] == "phrase") {
            const size_t colon = line.find(':');
            if (w.size() < 2 || colon == std::string::npos) {
                c.fail("phrase needs 'phrase name:'");
                break;
            }
            std::string name = words(line.substr(0, colon))[1];
            if (c.phrases.count(name)) {
                c.fail("phrase '" + name + "' defined twice");
                break;
            }
            // Phrases stay as text and are expanded at each use, so one phrase can be played with
            // different shifts and instruments. It may mention a phrase defined further down, as
            // long as that one exists when a track uses it.
            c.phrases[name] = words(line.substr(colon + 1));
            pendingPhrase = name;
        } else if (w[0] == "pattern") {
            int rows = 0;
            int scale = 100;
            if (w.size() < 3 || w.size() > 4 || !toInt(w[2], rows) || rows < 1 || rows > 256 ||
                (w.size() == 4 && (w[3][0] != '%' || !toInt(w[3].substr(1), scale) || scale < 0 || scale > 200))) {
                c.fail("pattern needs a name, 1..256 rows and an optional %scale");
                break;
            }
            if (c.patternIndex.count(w[1])) {
                c.fail("pattern '" + w[1] + "' defined twice");
                break;
            }
            // The width of the rows is fixed from the channel list when the pattern is created.
            if (c.channels.empty()) {
                c.fail("declare the channels before the patterns");
                break;
            }
            PatternDef p;
            p.name = w[1];
            p.rows = rows;
            p.scale = scale;
            p.cells.assign(rows, std::vector<Cell>(c.channels.size()));
            p.filled.assign(c.channels.size(), false);
            c.patternIndex[p.name] = static_cast<int>(c.patterns.size());
            c.patterns.push_back(std::move(p));
            open = &c.patterns.back();
        } else if (w[0] == "order") {
            if (!parseOrder(c, w)) break;
        } else {
            c.fail("unknown statement '" + w[0] + "'");
            break;
        }
    }
    // The text may end inside a pattern, where no further statement comes to hand over the last
    // track.
    if (c.error.empty() && open && !pendingTrack.empty()) {
        c.lineNumber = trackLine;
        parseTrack(c, *open, pendingTrack);
    }
    if (c.error.empty()) {
        // These limits concern the score as a whole, so their messages carry no line number, and
        // they are tested only if no line has failed.
        if (c.order.empty())
            c.error = "the score has no order";
        else if (c.order.size() > 256)
            c.error = "at most 256 order positions";
        else if (c.patterns.size() > 254)
            c.error = "at most 254 patterns";
    }
    if (!c.error.empty()) {
        error = c.error;
        return false;
    }
    // Cuts need the finished cells on both sides, so they wait until the tracks are all in place.
    // They add effect 0xE alone and leave the tick count below unchanged.
    for (PatternDef& p : c.patterns) addCuts(c, p);
    addBoundaryCuts(c);

    // Walk the arrangement tick by tick: speed changes take effect on their
    // own row, as the player does it.
    std::ostringstream rep;
    int tick = 0, speed = c.speed;
    std::vector<int> startTick;
    for (int index : c.order) {
        startTick.push_back(tick);
        const PatternDef& p = c.patterns[index];
        for (int r = 0; r < p.rows; ++r) {
            // The whole row is searched before its length is added. Effect F below 0x20 sets the
            // speed, while higher values set the tempo and leave the tick count alone. The speed
            // carries over into the next pattern.
            for (const Cell& cell : p.cells[r])
                if (cell.effect == 0xF && cell.parameter < 0x20) speed = cell.parameter;
            // 64 rows at speed 6 add 384 ticks; a speed of 0 is counted as 256 ticks for the row.
            tick += speed == 0 ? 256 : speed;
        }
    }
    for (auto [position, wanted] : c.marks) {
        const int at = position < static_cast<int>(startTick.size()) ? startTick[position] : tick;
        // With a lead of 2, a mark @960 demands a start at tick 958. The message adds the lead
        // back so that both numbers compare directly. A mark @0 at the first position is exempt,
        // since nothing can start before tick 0.
        if (at != wanted - c.lead && !(wanted == 0 && position == 0)) {
            error = "arrangement: mark @" + std::to_string(wanted) + " falls on tick " + std::to_string(at + c.lead);
            return false;
        }
    }
    module = writeModule(c);
    for (size_t i = 0; i < c.order.size(); ++i)
        rep << "order " << i << " tick " << startTick[i] << " " << c.patterns[c.order[i]].name << "\n";
    // 50 ticks a second is the XM rate at tempo 125, the default here: 125 * 2 / 5.
    rep << "song ends at tick " << tick << " (" << tick / 50.0 << " s)\n";
    for (const PatternDef& p : c.patterns) {
        // Counts the packed form, one flag byte per cell plus a byte for each nonzero field: an
        // empty cell takes 1, a note with instrument and volume takes 4.
        size_t bytes = 0;
        for (const auto& row : p.cells)
            for (const Cell& cell : row)
                bytes += 1 + (cell.note != 0) + (cell.instrument != 0) + (cell.volume != 0) + (cell.effect != 0) +
                         (cell.parameter != 0);
        rep << "pattern " << p.name << ": " << p.rows << " rows, " << bytes << " bytes\n";
    }
    for (const std::string& name : c.instrumentOrder) {
        const InstrumentDef& inst = c.instruments.at(name);
        int8_t rel = 0, ft = 0;
        // The same call on the same sample as in writeModule, so the report lists the tuning that
        // was put into the module.
        tuning(inst.sample, rel, ft);
        rep << "instrument " << inst.number << " " << name << ": " << inst.sample.frames.size()
            << (inst.sample.is16Bit ? " frames 16-bit" : " frames 8-bit") << ", relative note " << int(rel)
            << ", fine tune " << int(ft) << "\n";
    }
    rep << "module " << module.size() << " bytes\n";
    report = rep.str();
    return true;
}

}  // namespace soundtrack

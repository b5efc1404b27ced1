/*
 * Serialises a module description into one byte image: the header and order table, then the
 * patterns with their packed cells, then the instruments, each with its sample headers followed by
 * its sample data. Writer appends numbers low byte first. Cells and sample frames are encoded into
 * separate buffers first, because their sizes precede them in the image. The putLe functions
 * overwrite fields of a finished image in place.
 */
#include "music/xm_builder.h"

#include <algorithm>
#include <cstring>

namespace {

struct Writer {
    std::vector<uint8_t>& out;
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    // Longer text is cut and shorter text filled with zeros; text of full width gets no closing
    // zero.
    void text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void zeros(size_t count) { out.insert(out.end(), count, 0); }
};

// A cell with every field is written unpacked (five bytes) unless asked
// otherwise, others with a flag byte naming the fields present.
void packCell(Writer& w, const XmCell& c, bool packEveryCell) {
    // The bits match those decodePackedCell tests. A field of 0 is left out, since the decoder
    // yields 0 for it: note 49 with instrument 1 becomes 83h 31h 01h, and an empty cell the single
    // byte 80h.
    uint8_t fields = (c.note ? 0x01 : 0) | (c.instrument ? 0x02 : 0) | (c.volume ? 0x04 : 0) | (c.effect ? 0x08 : 0) |
                     (c.parameter ? 0x10 : 0);
    // The unpacked form starts with the note itself, so the note must leave bit 7 clear or it
    // would be read as a flag byte.
    if (fields == 0x1F && c.note < 0x80 && !packEveryCell) {
        w.u8(c.note);
        w.u8(c.instrument);
        w.u8(c.volume);
        w.u8(c.effect);
        w.u8(c.parameter);
        return;
    }
    w.u8(static_cast<uint8_t>(0x80 | fields));
    if (c.note) w.u8(c.note);
    if (c.instrument) w.u8(c.instrument);
    if (c.volume) w.u8(c.volume);
    if (c.effect) w.u8(c.effect);
    if (c.parameter) w.u8(c.parameter);
}

void writeEnvelopePoints(Writer& w, const XmEnvelopeShape& e) {
    // All 12 slots are written, 48 bytes, whatever the number of points, because the instrument
    // header has a fixed size.
    for (size_t i = 0; i < 12; ++i) {
        if (i < e.points.size()) {
            w.u16(e.points[i].first);
            w.u16(e.points[i].second);
        } else {
            w.u32(0);
        }
    }
}

std::vector<uint8_t> sampleBytes(const XmSampleSpec& s) {
    if (!s.rawData.empty()) return s.rawData;
    std::vector<uint8_t> bytes;
    if (s.sixteenBit) {
        uint16_t previous = 0;
        for (int16_t frame : s.frames) {
            uint16_t value = static_cast<uint16_t>(frame);
            // The difference wraps in 16 bits, and a running 16-bit sum undoes it: 30000 followed
            // by -30000 stores 5536.
            uint16_t difference = static_cast<uint16_t>(value - previous);
            previous = value;
            bytes.push_back(static_cast<uint8_t>(difference));
            bytes.push_back(static_cast<uint8_t>(difference >> 8));
        }
    } else {
        uint8_t previous = 0;
        for (int16_t frame : s.frames) {
            uint8_t value = static_cast<uint8_t>(frame);
            // In 8 bits, 100 followed by 90 stores 100 and 246.
            bytes.push_back(static_cast<uint8_t>(value - previous));
            previous = value;
        }
    }
    return bytes;
}

}  // namespace

XmPatternSpec& XmModuleSpec::addPattern(uint16_t rows) {
    // The returned reference points into the patterns vector, so a later addPattern may invalidate
    // it.
    XmPatternSpec& pattern = patterns.emplace_back();
    pattern.rows = rows;
    pattern.channels = channels;
    pattern.cells.assign(size_t{rows} * channels, XmCell{});
    return pattern;
}

void putLe16(std::vector<uint8_t>& image, size_t offset, uint16_t value) {
    // at() throws for an offset outside the image instead of growing it.
    image.at(offset) = static_cast<uint8_t>(value);
    image.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void putLe32(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
    putLe16(image, offset, static_cast<uint16_t>(value));
    putLe16(image, offset + 2, static_cast<uint16_t>(value >> 16));
}

std::vector<uint8_t> buildXmImage(const XmModuleSpec& layout) {
    std::vector<uint8_t> image;
    Writer w{image};
    w.text("Extended Module: ", 17);
    w.text(layout.name, 20);
    w.u8(0x1A);
    w.text(layout.tracker, 20);
    w.u16(0x0104);
    // The header size counts from its own field at offset 60: 4 + 8 x 2 + 256 order bytes = 276,
    // so the patterns start at 336.
    w.u32(276);
    w.u16(static_cast<uint16_t>(layout.orders.size()));
    w.u16(layout.restartPosition);
    w.u16(layout.channels);
    w.u16(static_cast<uint16_t>(layout.patterns.size()));
    w.u16(static_cast<uint16_t>(layout.instruments.size()));
    w.u16(layout.flags);
    w.u16(layout.speed);
    w.u16(layout.tempo);
    for (size_t i = 0; i < 256; ++i) w.u8(i < layout.orders.size() ? layout.orders[i] : 0);

    for (const XmPatternSpec& pattern : layout.patterns) {
        std::vector<uint8_t> packed;
        Writer p{packed};
        for (uint16_t row = 0; row < pattern.rows; ++row) {
            for (uint16_t channel = 0; channel < layout.channels; ++channel) {
                // The pattern's own width is the row stride, as it may differ from
                // layout.channels. Channels or cells it lacks are written empty.
                size_t index = size_t{row} * pattern.channels + channel;
                packCell(p,
                         channel < pattern.channels && index < pattern.cells.size() ? pattern.cells[index] : XmCell{},
                         layout.packEveryCell);
            }
        }
        // Length of this pattern header: 4 + 1 + 2 + 2 bytes.
        w.u32(9);
        w.u8(0);
        w.u16(pattern.rows);
        w.u16(static_cast<uint16_t>(packed.size()));
        image.insert(image.end(), packed.begin(), packed.end());
    }

    for (const XmInstrumentSpec& instrument : layout.instruments) {
        uint16_t sampleCount = static_cast<uint16_t>(instrument.samples.size());
        // 29 bytes reach up to and include the sample count; with samples, the map, envelopes and
        // settings bring the header to 263.
        w.u32(sampleCount > 0 ? 263 : 29);
        w.text(instrument.name, 22);
        w.u8(0);
        w.u16(sampleCount);
        if (sampleCount == 0) continue;
        // Size of one sample header: three 4-byte fields, six single bytes and a 22-byte name.
        w.u32(40);
        for (uint8_t entry : instrument.sampleMap) w.u8(entry);
        writeEnvelopePoints(w, instrument.volumeEnvelope);
        writeEnvelopePoints(w, instrument.panningEnvelope);
        w.u8(static_cast<uint8_t>(instrument.volumeEnvelope.points.size()));
        w.u8(static_cast<uint8_t>(instrument.panningEnvelope.points.size()));
        w.u8(instrument.volumeEnvelope.sustainPoint);
        w.u8(instrument.volumeEnvelope.loopStart);
        w.u8(instrument.volumeEnvelope.loopEnd);
        w.u8(instrument.panningEnvelope.sustainPoint);
        w.u8(instrument.panningEnvelope.loopStart);
        w.u8(instrument.panningEnvelope.loopEnd);
        w.u8(instrument.volumeEnvelope.type);
        w.u8(instrument.panningEnvelope.type);
        w.zeros(4);  // vibrato type, sweep, depth, rate
        w.u16(instrument.fadeOut);
        // The instrument header holds 241 bytes so far, its size field included.
        w.zeros(263 - 241);  // reserved

        // The sample headers of an instrument all come before its first data block, so the encoded
        // blocks wait here.
        std::vector<std::vector<uint8_t>> blocks;
        for (const XmSampleSpec& sample : instrument.samples) {
            blocks.push_back(sampleBytes(sample));
            uint32_t bytesPerFrame = sample.sixteenBit ? 2 : 1;
            w.u32(static_cast<uint32_t>(blocks.back().size()));
            // Loops are given in frames but stored in bytes: frame 100 of a 16-bit sample becomes
            // 200.
            w.u32(sample.loopStart * bytesPerFrame);
            w.u32(sample.loopLength * bytesPerFrame);
            w.u8(sample.volume);
            w.u8(static_cast<uint8_t>(sample.fineTune));
            w.u8(static_cast<uint8_t>((sample.loopType & 0x03) | (sample.sixteenBit ? 0x10 : 0)));
            w.u8(sample.panning);
            w.u8(static_cast<uint8_t>(sample.relativeNote));
            w.u8(0);
            w.text(sample.name, 22);
        }
        for (const std::vector<uint8_t>& block : blocks) image.insert(image.end(), block.begin(), block.end());
    }
    return image;
}

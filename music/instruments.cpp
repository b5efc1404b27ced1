/*
 * Advances the fade-out and the envelopes of sounding voices by one tick. The driver's voice table
 * and the player's voices share one index: envelope positions, envelope values and the fade level
 * live in the player's entry, while flags on the driver's voice announce what changed. The volume
 * envelope is held at its sustain point only until key-off.
 */
#include "music/instruments.h"

#include "music/sequencer.h"
#include "sound/sound_driver.h"

bool stepEnvelope(const Envelope& envelope, bool sustainApplies, uint8_t& point, uint8_t& tick, uint8_t& value) {
    // An envelope that is on without points has nothing to give; point
    // indices beyond the points read as the last point.
    uint32_t count = envelope.pointCount < MaxEnvelopePoints ? envelope.pointCount : MaxEnvelopePoints;
    if (count == 0) return false;
    uint32_t p = point;
    uint8_t t = tick;
    bool held = (envelope.type & EnvelopeSustain) && sustainApplies && p == envelope.sustainPoint;

    // The jump happens on arrival at the loop end, so this tick gives the loop start's value and
    // not the loop end's own. A sustain point that is holding there blocks the jump.
    if (t == 0 && (envelope.type & EnvelopeLoop) && !held && p == envelope.loopEnd) p = envelope.loopStart;
    if (p + 1 >= count) {
        value = static_cast<uint8_t>(envelope.points[p < count ? p : count - 1].y);
        point = static_cast<uint8_t>(p);
        return true;
    }
    const EnvelopePoint& from = envelope.points[p];
    const EnvelopePoint& to = envelope.points[p + 1];
    int32_t length = to.x > from.x ? to.x - from.x : from.x - to.x;
    int32_t y0 = from.y;
    int32_t y1 = to.y;
    // A segment of length 0 gives its start value for one tick.
    int32_t interpolated = length == 0 ? y0 : y0 + (int32_t{t} * (y1 - y0)) / length;
    // From y 64 down to y 0 over 10 ticks, tick 5 gives 64 + 5 * -64 / 10 = 32. The value is taken
    // before the position moves on.
    value = static_cast<uint8_t>(interpolated);
    if (!(t == 0 && held)) {
        t = static_cast<uint8_t>(t + 1);  // 8-bit: a segment over 255 ticks is never left
        if (t >= length) {
            t = 0;
            ++p;
        }
    }
    point = static_cast<uint8_t>(p);
    tick = t;
    return true;
}

void processInstruments(MusicPlayer& player) {
    SoundDriver& driver = soundDriver;
    if (driver.voiceTable == nullptr) return;
    uint32_t count = driver.channelCount > VoiceTableSize ? VoiceTableSize : driver.channelCount;
    for (uint32_t v = 0; v < count; ++v) {
        VoiceChannel& voice = (*driver.voiceTable)[v];
        PlayerVoice& own = player.voices[v];
        if (own.instrument == nullptr || !(voice.flags & Sounding)) continue;
        const Instrument& instrument = *own.instrument;
        bool released = own.keyReleased;

        if (released) {
            // With fadeVolume 1000 and fadeOut 400 successive ticks leave 600, 200, then 0 with
            // StopVoice. A fadeOut of 0 leaves a nonzero level where it is.
            if (own.fadeVolume > instrument.fadeOut) {
                own.fadeVolume = static_cast<uint16_t>(own.fadeVolume - instrument.fadeOut);
                voice.flags |= VolumeChanged;
            } else {
                own.fadeVolume = 0;
                voice.flags |= StopVoice;
            }
        }
        if ((instrument.volumeEnvelope.type & EnvelopeOn) &&
            stepEnvelope(instrument.volumeEnvelope, !released, own.volumeEnvelopePoint, own.volumeEnvelopeTick,
                         own.volumeEnvelopeValue)) {
            voice.flags |= VolumeChanged;
        }
        // The panning envelope holds at its sustain point even after key-off.
        if ((instrument.panningEnvelope.type & EnvelopeOn) &&
            stepEnvelope(instrument.panningEnvelope, true, own.panningEnvelopePoint, own.panningEnvelopeTick,
                         own.panningEnvelopeValue)) {
            voice.flags |= PanningChanged;
        }
    }
}

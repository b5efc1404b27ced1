/*
 * Carries note, volume and panning values from the player to the sound device. Setters store a raw
 * value in a voice and raise a change flag; playChannelNote finds a note's sample through the
 * instrument's sample map and sets its period. applyChannelChanges then works out frequency,
 * volume and panning for the flagged voices and calls the device's updateVoices. Device voices and
 * player.voices share channel numbers. Pitch is held as a linear period, 64 units a semitone and
 * 768 an octave, where larger means lower.
 */
#include "music/voice_channels.h"

#include "music/sequencer.h"

namespace {

// 2^e for e in (-1, 0], by the exponential series, at compile time.
constexpr double exp2Fraction(double e) {
    constexpr double Ln2 = 0.693147180559945309417232121458;
    double y = e * Ln2;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= y / k;
        sum += term;
    }
    return sum;
}

constexpr std::array<uint32_t, 768> buildLinearFrequencyTable() {
    std::array<uint32_t, 768> table{};
    for (int i = 0; i < 768; ++i) {
        // 8363 x 2^6 x 2^(-(i + 64) / 768); the exponent lies in (-1, 0).
        double hz = 8363.0 * 64.0 * exp2Fraction(-(i + 64) / 768.0);
        // The cast truncates, so adding 0.5 rounds to nearest. Entry 704 has exponent -1 and holds
        // 8363 x 32 = 267616.
        table[i] = static_cast<uint32_t>(hz + 0.5);
    }
    return table;
}

// A non-null result also proves the channel valid for player.voices, which has the same
// VoiceTableSize entries; callers test it before they index that table.
VoiceChannel* voiceOf(uint32_t channel) {
    if (channel >= VoiceTableSize || soundDriver.voiceTable == nullptr) return nullptr;
    return &(*soundDriver.voiceTable)[channel];
}

bool devicePlaying() { return soundDriver.soundReady && soundDriver.soundPlaying; }

}  // namespace

const std::array<uint32_t, 768> LinearFrequencyTable = buildLinearFrequencyTable();

uint32_t getChannelPeriod(uint16_t channel) {
    VoiceChannel* voice = voiceOf(channel);
    return voice ? voice->period : 0;
}

void setChannelPeriod(const MusicPlayer& player, uint16_t channel, uint16_t period) {
    VoiceChannel* voice = voiceOf(channel);
    if (voice == nullptr || !devicePlaying() || player.voices[channel].sample == nullptr) return;
    voice->period = period;
    voice->flags |= FrequencyChanged;
}

bool setChannelVolume(uint16_t channel, uint8_t volume) {
    VoiceChannel* voice = voiceOf(channel);
    if (voice == nullptr) return false;
    voice->volume = volume > 64 ? 64 : volume;
    voice->flags |= VolumeChanged;
    return true;
}

void setChannelPanning(uint16_t channel, uint8_t panning) {
    VoiceChannel* voice = voiceOf(channel);
    if (voice == nullptr) return;
    voice->panning = panning;
    voice->flags |= PanningChanged;
}

// Sets neutral values: finalVolumeOf then scales by 32768 / 32768 and 64 / 64, and finalPanningOf
// adds nothing at 32. Only VolumeChanged is raised; processRow raises the panning flag just
// before, through setChannelPanning.
void resetChannelEnvelopes(MusicPlayer& player, uint16_t channel) {
    VoiceChannel* voice = voiceOf(channel);
    if (voice == nullptr) return;
    PlayerVoice& own = player.voices[channel];
    own.fadeVolume = 32768;
    own.volumeEnvelopeValue = 64;
    own.volumeEnvelopePoint = 0;
    own.volumeEnvelopeTick = 0;
    own.panningEnvelopeValue = 32;
    own.panningEnvelopePoint = 0;
    own.panningEnvelopeTick = 0;
    own.keyReleased = false;
    voice->flags |= VolumeChanged;
}

void keyOffChannel(MusicPlayer& player, uint16_t channel) {
    VoiceChannel* voice = voiceOf(channel);
    if (voice == nullptr) return;
    PlayerVoice& own = player.voices[channel];
    if (own.instrument == nullptr) return;
    // With a volume envelope the key is only marked as released and no stop is raised; without one
    // the voice is told to stop.
    if (own.instrument->volumeEnvelope.type & EnvelopeOn) {
        own.keyReleased = true;
    } else {
        voice->flags |= StopVoice;
    }
}

void setChannelOffset(uint32_t channel, uint32_t offset) {
    VoiceChannel* voice = voiceOf(channel);
    if (voice == nullptr) return;
    // playChannelNote sets the offset back to 0, so a start offset has to be set after it.
    voice->sampleOffset = offset;
    voice->flags |= SetPosition;
}

// A result of 0 means no period. Note 49 without relative note or fine tune gives 7680 - 64 x 49 =
// 4544. A fine-tune step is half a period unit, so 128 of them make a semitone.
uint32_t notePeriod(const Sample* sample, uint32_t note) {
    if (sample == nullptr || note > 96) return 0;
    int32_t n = static_cast<int32_t>(note) + sample->relativeNote;
    if (n < 0 || n > 118) return 0;
    // Halving rounds towards minus infinity: -15 gives -8.
    int32_t fineTuneHalf = sample->fineTune >> 1;
    return static_cast<uint32_t>(7680 - 64 * n - fineTuneHalf);
}

uint32_t channelNotePeriod(const MusicPlayer& player, uint32_t channel, uint32_t note) {
    VoiceChannel* voice = voiceOf(channel);
    return voice ? notePeriod(player.voices[channel].sample, note) : 0;
}

bool playChannelNote(MusicPlayer& player, uint16_t channel, uint16_t instrumentNumber, uint16_t note) {
    VoiceChannel* voice = voiceOf(channel);
    if (voice == nullptr || !devicePlaying()) return false;
    const Song* song = player.song;
    if (song == nullptr || instrumentNumber < 1 || instrumentNumber > song->numInstruments ||
        instrumentNumber > MaxInstruments || note < 1 || note > 96) {
        return false;
    }
    Instrument* instrument = song->instruments[instrumentNumber].get();
    if (instrument == nullptr) return false;
    // A map entry beyond the 16 sample slots counts as an empty slot.
    uint8_t entry = instrument->sampleMap[note - 1];
    if (entry >= MaxInstrumentSamples || instrument->samples[entry] == nullptr) return false;
    Sample* sample = instrument->samples[entry].get();

    voice->sample = sample;
    // Set before the call to setChannelPeriod, which ignores a voice without a sample.
    player.voices[channel].sample = sample;
    player.voices[channel].instrument = instrument;
    voice->sampleOffset = 0;
    uint32_t period = notePeriod(sample, note);
    if (period == 0) return false;
    setChannelPeriod(player, channel, static_cast<uint16_t>(period));
    voice->flags |= Sounding | StopVoice | StartVoice | VolumeChanged | FrequencyChanged | PanningChanged;
    return true;
}

// Each octave of periods halves the frequency: 4544 is octave 5, entry 704, so 267616 >> 5 = 8363
// Hz. Shifting a 32-bit value by 32 or more is undefined, hence the 0.
uint32_t frequencyOfPeriod(uint32_t period) {
    uint32_t octave = period / 768;
    if (octave >= 32) return 0;
    return LinearFrequencyTable[period % 768] >> octave;
}

uint32_t periodToFrequency(uint32_t channel, uint32_t period) {
    uint32_t frequency = frequencyOfPeriod(period);
    if (VoiceChannel* voice = voiceOf(channel)) voice->frequency = frequency;
    return frequency;
}

// Each shift matches the full value of its factor: 128, 32768 and 64. Volume 64 at global volume
// 64 gives 32, a fade of 16384 makes that 16, and an envelope of 32 makes it 8.
uint8_t finalVolumeOf(const VoiceChannel& voice, const PlayerVoice& own, uint8_t globalVolume) {
    uint32_t v = uint32_t{voice.volume} * globalVolume >> 7;
    v = v * own.fadeVolume >> 15;
    v = v * own.volumeEnvelopeValue >> 6;
    return static_cast<uint8_t>(v > 64 ? 64 : v);
}

uint8_t finalPanningOf(const VoiceChannel& voice, const PlayerVoice& own) {
    int32_t panning = voice.panning;
    // The envelope moves the panning at most to the nearer edge. Panning 200 has distance 56;
    // envelope 48 gives d = 56 x 16 = 896, so the result is 200 + 28 = 228.
    int32_t distance = 128 - (panning > 128 ? panning - 128 : 128 - panning);
    int32_t d = distance * (int32_t{own.panningEnvelopeValue} - 32);
    // floor(d / 32); an envelope value of 64 on a panning of 128 or more
    // would reach 256, which the 8-bit field cannot hold: clamp to 255.
    int32_t result = panning + (d >= 0 ? d / 32 : -((-d + 31) / 32));
    if (result < 0) result = 0;
    if (result > 255) result = 255;
    return static_cast<uint8_t>(result);
}

// Values are recomputed only for raised flags, so code that changes a fade, an envelope or the
// global volume has to raise the matching flag. The flags are read but not cleared in this pass,
// and updateVoices runs after it so that it finds the computed values.
void applyChannelChanges(const MusicPlayer& player) {
    SoundDriver& driver = soundDriver;
    if (driver.voiceTable != nullptr) {
        uint32_t count = driver.channelCount > VoiceTableSize ? VoiceTableSize : driver.channelCount;
        for (uint32_t channel = 0; channel < count; ++channel) {
            VoiceChannel& voice = (*driver.voiceTable)[channel];
            if (voice.flags & FrequencyChanged) periodToFrequency(channel, voice.period);
            const PlayerVoice& own = player.voices[channel];
            if (voice.flags & VolumeChanged) voice.finalVolume = finalVolumeOf(voice, own, player.globalVolume);
            if (voice.flags & PanningChanged) voice.finalPanning = finalPanningOf(voice, own);
        }
    }
    if (driver.ops != nullptr && driver.ops->updateVoices != nullptr) driver.ops->updateVoices();
}

// The card's device on the offline machine with the modelled card, checked
// by the port accesses it makes and by what the card then holds.
#include "sound/gus_device.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "music/module.h"
#include "pc/gf1.h"
#include "sound/silent_device.h"
#include "tests/support/offline_fixture.h"

namespace {

// Handed to startSound by startPlaying. Its body is empty, so it never touches the voice table
// that the tests fill by hand.
void noRoutine() {}

// One line per port access at the card: "w 323 43" (byte written),
// "W 324 1234" (word written), "r 305 01" / "R 304 5000" (read). Reads of
// +103h, the delay, show no value.
std::vector<std::string> describe(const std::vector<pc::PortAccess>& log, uint16_t base = 0x220) {
    std::vector<std::string> lines;
    for (const pc::PortAccess& a : log) {
        // Keeps ports from base up to, but not including, base + 110h: with the default base that
        // is 220h to 32Fh. Accesses elsewhere on the bus are dropped, so the expected lists hold
        // card traffic alone.
        if (a.port < base || a.port >= base + 0x110) continue;
        char line[32];
        using K = pc::PortAccess::Kind;
        switch (a.kind) {
        case K::Out8: std::snprintf(line, sizeof line, "w %03X %02X", a.port, a.value); break;
        case K::Out16: std::snprintf(line, sizeof line, "W %03X %04X", a.port, a.value); break;
        case K::In8:
            if (a.port == base + 0x103) {
                std::snprintf(line, sizeof line, "r %03X", a.port);
            } else {
                std::snprintf(line, sizeof line, "r %03X %02X", a.port, a.value);
            }
            break;
        case K::In16: std::snprintf(line, sizeof line, "R %03X %04X", a.port, a.value); break;
        }
        lines.push_back(line);
    }
    return lines;
}

// One wait is seven byte reads of 323h. Where the device waits twice in a row, a test appends this
// list twice. The port is fixed, so the list matches only logs taken with the card at 220h.
std::vector<std::string> delay() { return std::vector<std::string>(7, "r 323"); }

// Lets a test build its expected log in pieces, with a braced list on the right-hand side as well.
// The two arguments must be different vectors, because insert may not take iterators into the
// vector it is growing.
std::vector<std::string>& operator+=(std::vector<std::string>& a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Drives the sound driver and the card device against a machine made by OfflineFixture. A test
// sets flags in the voice table, calls updateVoices, then checks the recorded port accesses or
// reads the card's registers back. Driver and device state is global, so startUp has to run again
// after each attach of another configuration.
class GusDeviceTest : public OfflineFixture {
protected:
    // The base class goes first: adding the card's device reads ULTRASND from the attached
    // machine, so the machine must exist before startUp.
    void SetUp() override {
        OfflineFixture::SetUp();
        startUp();
    }
    void TearDown() override {
        // The recorder points at this fixture's log, so it is taken off before the base class
        // tears its part down.
        machine->bus().setRecorder(nullptr);
        OfflineFixture::TearDown();
    }
    // Clears what an earlier test or configuration left in the global objects, then registers the
    // card ahead of the silent device. With that order initSound picks the card when it is found
    // and falls back to the silent device otherwise. A bad ULTRASND value already shows here, as a
    // device that is not present.
    void startUp() {
        resetSoundDriver(soundDriver);
        resetGusDevice(gusDevice);
        resetSilentDevice(silentDevice);
        addSoundDevice(soundDriver, gusDevice);
        addSoundDevice(soundDriver, silentDevice);
    }
    void record() {
        log.clear();
        machine->bus().setRecorder(&log);
    }
    // Recording stops before the text is made, so register reads a test does afterwards do not end
    // up in the log. Call record() again for the next stretch.
    std::vector<std::string> recorded() {
        machine->bus().setRecorder(nullptr);
        return describe(log);
    }
    // The card opened and playing `channels` channels.
    void startPlaying(uint16_t channels) {
        // The order matters: a device is chosen, then channels are allocated, counted and started.
        // An ASSERT that fails in here leaves only this helper, and the calling test goes on after
        // recording the failure.
        ASSERT_TRUE(initSound());
        ASSERT_EQ(soundDriver.currentDevice, &gusDevice);
        ASSERT_TRUE(allocateChannels());
        ASSERT_TRUE(setChannelCount(channels));
        ASSERT_TRUE(startSound(noRoutine));
    }
    Sample makeSample(uint32_t length, uint8_t mode = 0, uint32_t loopStart = 0, uint32_t loopEnd = 0) {
        Sample sample;
        sample.length = length;
        sample.mode = mode;
        sample.loopStart = loopStart;
        sample.loopEnd = loopEnd;
        sample.data.resize(length);
        // Since 37 is odd, the pattern repeats only after 256 bytes, so a copy shifted by fewer
        // bytes than that does not match. It starts 11, 48, 85, 122 and then wraps to -97.
        for (uint32_t i = 0; i < length; ++i) sample.data[i] = int8_t(i * 37 + 11);
        return sample;
    }
    // Gives a reference into the driver's own table, so writing flags through it is how a test
    // places requests for updateVoices. The tests call it after startPlaying, which allocates the
    // channels.
    VoiceChannel& voice(int v) { return (*soundDriver.voiceTable)[v]; }
    const int8_t* cardMemory() { return pc::gf1Memory(*machine->card()); }
    // Selects the voice at 322h and the register at 323h, then reads a word at 324h. Read numbers
    // are the write numbers plus 80h: volume is written at 09h and read at 89h. Byte-wide
    // registers arrive in the high half, hence the >> 8 at many calls. The selection stays changed
    // afterwards.
    uint16_t cardRegister(uint8_t voiceNumber, uint8_t reg) {
        host::outPort8(0x322, voiceNumber);
        host::outPort8(0x323, reg);
        return host::inPort16(0x324);
    }
    // advance takes an absolute machine time, so the span is added to now(). PitInputClock / 100
    // is a hundredth of a second.
    void runFor(uint64_t clocks) { machine->advance(machine->now() + clocks); }

    std::vector<pc::PortAccess> log;
};

TEST(UltrasoundSettingsTest, ReadsAHexPortOfDigitsAndFourDecimals) {
    struct Case {
        const char* text;
        UltrasoundSettings expected;
    };
    // The port's digits are read as hex, though only 0 to 9 are accepted, and the other fields are
    // decimal. 99999 becomes 99999h and keeps its low 16 bits, 9999h. The long number stops at
    // 1234567890, whose low 16 bits are 722. Spaces and commas separate fields in any number, and
    // text after the fifth number is ignored.
    const Case cases[] = {
        {"220,1,1,5,5", {0x220, 1, 1, 5, 5}},
        {"$220 1 1 5 5", {0x220, 1, 1, 5, 5}},
        {" ,$240,3,0,11,7 and more", {0x240, 3, 0, 11, 7}},
        {"260 , 1 ,, 6 ,  12  ,  9", {0x260, 1, 6, 12, 9}},
        {"99999,1,1,5,5", {0x9999, 1, 1, 5, 5}},                              // 16-bit, wraps
        {"220,123456789012,1,5,5", {0x220, uint16_t(1234567890u), 1, 5, 5}},  // after the tenth digit: ignored
        {"220,1,1,5,5x", {0x220, 1, 1, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UltrasoundSettings s;
        ASSERT_TRUE(parseUltrasoundSettings(c.text, s));
        EXPECT_EQ(s.basePort, c.expected.basePort);
        EXPECT_EQ(s.playDma, c.expected.playDma);
        EXPECT_EQ(s.recordDma, c.expected.recordDma);
        EXPECT_EQ(s.gf1Irq, c.expected.gf1Irq);
        EXPECT_EQ(s.midiIrq, c.expected.midiIrq);
    }
    const char* malformed[] = {
        "",
        "   ",
        "$",
        ",,,",
        "220,1,1,5",
        "2A0,1,1,5,5",
        "A20,1,1,5,5",
        "220;1,1,5,5",
        "220,1,1,5,",
        "220,1,1,5,x",
        "0x220,1,1,5,5",
        "220\t1 1 5 5",
        "-220,1,1,5,5",
        "220,1,-1,5,5",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        // Filled with values that no case would produce, so a parser that stored the port before
        // finding the error would be noticed.
        UltrasoundSettings s{1, 2, 3, 4, 5};
        EXPECT_FALSE(parseUltrasoundSettings(text, s));
        EXPECT_EQ(s.basePort, 1) << "left alone";
    }
    // Only the first 255 characters count.
    std::string longText = std::string(250, ' ') + "220,1,1,5,5";
    // The text is 250 + 11 = 261 characters long, so the first 255 end at "220,1" and three fields
    // are lacking. Dropping six spaces makes it exactly 255, and the whole setting counts.
    UltrasoundSettings s;
    EXPECT_FALSE(parseUltrasoundSettings(longText, s));
    EXPECT_TRUE(parseUltrasoundSettings(longText.substr(6), s));
}

TEST_F(GusDeviceTest, StartUpFillsTheDescriptorOrPrintsTheFailureLine) {
    EXPECT_TRUE(gusDevice.present);
    EXPECT_EQ(gusDevice.name, "Gravis Ultrasound");
    EXPECT_EQ(gusDevice.basePort, 0x220);
    EXPECT_EQ(gusDevice.irq, 5);
    EXPECT_EQ(gusDevice.dma, 1);
    // Start-up takes its values from the setting and does not measure the card; the size stays
    // zero until probeCard fills it in.
    EXPECT_EQ(gusDevice.memorySize, 0u);
    EXPECT_EQ(gusDevice.maxRate, 44100);
    EXPECT_EQ(gusDevice.maxVoices, 32);
    EXPECT_TRUE(machine->consoleBytes().empty());
    EXPECT_EQ(soundDriver.deviceCount, 2u);

    for (const char* value : {"", "220,1,1,5", "2A0,1,1,5,5"}) {
        SCOPED_TRACE(value);
        pc::MachineConfig config = standardConfig();
        config.environment["ULTRASND"] = value;
        attach(config);
        startUp();
        EXPECT_FALSE(gusDevice.present);
        std::string console(machine->consoleBytes().begin(), machine->consoleBytes().end());
        EXPECT_EQ(console, "DEV_INIT: Device - ULTRASOUND DETECTION FAILED!\r\n");
        EXPECT_EQ(soundDriver.deviceCount, 1u);
        // A card that failed detection is not a failure of the driver: the silent device is the
        // one device left, and it opens.
        EXPECT_TRUE(initSound());
        EXPECT_EQ(soundDriver.currentDevice, &silentDevice);
    }
    pc::MachineConfig config = standardConfig();
    config.environment.erase("ULTRASND");
    attach(config);
    startUp();
    EXPECT_FALSE(gusDevice.present);
    // The two extra bytes are the carriage return and line feed after the message. A missing
    // variable is reported like a malformed one.
    EXPECT_EQ(machine->consoleBytes().size(), GusFailureLine.size() + 2);
}

TEST_F(GusDeviceTest, ProbeFindsEveryFittedSizeAndNoCard) {
    for (uint32_t kb : {256u, 512u, 768u, 1024u, 0u}) {
        SCOPED_TRACE(kb);
        pc::MachineConfig config = standardConfig();
        config.cardMemoryKb = kb;
        attach(config);
        startUp();
        EXPECT_EQ(probeCard(), kb != 0);
        // Zero stands for no card fitted, where the probe has to fail and leave the size at 0.
        EXPECT_EQ(gusDevice.memorySize, kb * 1024);
        EXPECT_TRUE(initSound());
        EXPECT_EQ(soundDriver.currentDevice, kb ? &gusDevice : &silentDevice);
    }
    // A card elsewhere than ULTRASND says is not found.
    pc::MachineConfig config = standardConfig();
    config.cardBasePort = 0x240;
    attach(config);
    startUp();
    EXPECT_FALSE(probeCard());
}

TEST_F(GusDeviceTest, ProbeSequence) {
    pc::MachineConfig config = standardConfig();
    config.cardMemoryKb = 256;
    attach(config);
    startUp();
    record();
    ASSERT_TRUE(probeCard());
    auto poke = [](const char* low, const char* high) {
        return std::vector<std::string>{"w 323 43", std::string("W 324 ") + low, "w 323 44",
                                        std::string("w 325 ") + high, "w 327 AA"};
    };
    auto peek = [](const char* low, const char* high, const char* value) {
        return std::vector<std::string>{"w 323 43", std::string("W 324 ") + low, "w 323 44",
                                        std::string("w 325 ") + high, std::string("r 327 ") + value};
    };
    // The probe writes AAh at the start of a 256 KB step and reads it back. Address 00:0000
    // returns AAh, so the first step exists. Address 04:0000 is 40000h, or 262144, just past the
    // fitted 256 KB, and returns 00h, which ends the search.
    std::vector<std::string> expected = {"w 323 4C", "w 325 07"};
    expected += poke("0000", "00");
    expected += peek("0000", "00", "AA");
    expected += poke("0000", "04");
    expected += peek("0000", "04", "00");
    EXPECT_EQ(recorded(), expected);
}

TEST_F(GusDeviceTest, OpenResetsTheCard) {
    // The probe runs before recording starts, so its accesses are not part of the expected reset
    // sequence.
    ASSERT_TRUE(probeCard());
    record();
    resetCard();
    std::vector<std::string> expected = {"w 323 4C", "w 325 00"};
    expected += delay();
    expected += delay();
    expected += {"w 323 4C", "w 325 01"};
    expected += delay();
    expected += delay();
    expected += {"w 323 0E", "w 325 DF"};
    // The reset goes through 32 voices whatever number was active before, matching the DFh written
    // above: C0h + 32 - 1. Each voice gets 03h in both control registers, 00h and 0Dh, which stops
    // it, and volume 5000h, the level later tests start from.
    for (int v = 0; v < 32; ++v) {
        char select[16];
        std::snprintf(select, sizeof select, "w 322 %02X", v);
        expected +=
            {select, "w 323 00", "w 325 03", "w 323 0D", "w 325 03", "w 323 06", "w 325 3F", "w 323 09", "W 324 5000"};
        expected += delay();
        expected += delay();
    }
    expected += {"w 323 4C", "w 325 03"};
    expected += delay();
    expected += {"w 220 08"};
    EXPECT_EQ(recorded(), expected);
    EXPECT_TRUE(machine->interruptFlag());
    EXPECT_EQ(cardRegister(31, 0x89), 0x5000);
    EXPECT_EQ(cardRegister(31, 0x80) >> 8, 0x03);
}

TEST_F(GusDeviceTest, UploadCopiesToTheTopAndRefusesWhatDoesNotFit) {
    pc::MachineConfig config = standardConfig();
    config.cardMemoryKb = 256;
    attach(config);
    startUp();
    ASSERT_TRUE(initSound());
    Sample a = makeSample(200000);
    Sample b = makeSample(62144);  // one byte too many: 200000 + 62144 + 1 > 262144
    Sample c = makeSample(62143);
    Sample d = makeSample(1);
    EXPECT_TRUE(uploadSample(a));
    EXPECT_EQ(a.deviceAddress, 0u);
    // A marker value: a refused upload must leave both the sample's address and the memory top as
    // they were.
    b.deviceAddress = 77;
    EXPECT_FALSE(uploadSample(b));
    EXPECT_EQ(b.deviceAddress, 77u);
    EXPECT_EQ(gusState.sampleMemoryTop, 200000u);
    EXPECT_TRUE(uploadSample(c));
    EXPECT_EQ(c.deviceAddress, 200000u);
    // After c the top is 262143. One byte is free, but an upload needs its length plus one spare
    // byte: 262143 + 1 + 1 is more than 262144.
    EXPECT_FALSE(uploadSample(d));
    const int8_t* memory = cardMemory();
    for (uint32_t i = 0; i < a.length; i += 997) ASSERT_EQ(memory[i], a.data[i]) << i;
    for (uint32_t i = 0; i < c.length; ++i) ASSERT_EQ(memory[200000 + i], c.data[i]) << i;
    // A new open empties the bookkeeping.
    ASSERT_TRUE(soundDriver.ops->open());
    EXPECT_TRUE(uploadSample(d));
    EXPECT_EQ(d.deviceAddress, 0u);
}

TEST_F(GusDeviceTest, UploadSelectsTheHighAddressAgainAtEvery64KBoundary) {
    ASSERT_TRUE(initSound());
    // Leaves the top at FFFEh, so the next four bytes land at FFFEh, FFFFh, 10000h and 10001h. The
    // low address word wraps after the second byte, and the high part has to be selected again.
    Sample first = makeSample(0xFFFE);
    ASSERT_TRUE(uploadSample(first));
    Sample second = makeSample(4);
    record();
    ASSERT_TRUE(uploadSample(second));
    char b[4][16];
    // Without the cast a negative sample byte would be sign-extended and print as eight digits.
    // The four bytes here print as 0B, 30, 55 and 7A.
    for (int i = 0; i < 4; ++i) std::snprintf(b[i], sizeof b[i], "w 327 %02X", uint8_t(second.data[i]));
    std::vector<std::string> expected = {
        "w 323 44", "w 325 00", "w 323 43", "W 324 FFFE", b[0], "W 324 FFFF", b[1],
        "w 323 44", "w 325 01", "w 323 43", "W 324 0000", b[2], "W 324 0001", b[3],
    };
    EXPECT_EQ(recorded(), expected);
    EXPECT_TRUE(machine->interruptFlag());
    EXPECT_EQ(cardMemory()[0x10001], second.data[3]);
}

TEST_F(GusDeviceTest, ActiveVoicesSetTheMixRate) {
    struct Case {
        uint16_t channels;
        uint16_t voices;
        uint32_t rate;
    };
    // The card runs at least 14 voices, so 4 channels still give 14. The rate is 617400 divided by
    // the voices with the fraction dropped: 16 voices give 38587.5, stored as 38587.
    for (Case c : {Case{4, 14, 44100}, Case{14, 14, 44100}, Case{15, 15, 41160}, Case{16, 16, 38587},
                   Case{20, 20, 30870}, Case{32, 32, 19293}}) {
        SCOPED_TRACE(c.channels);
        attach(standardConfig());
        startUp();
        startPlaying(c.channels);
        EXPECT_EQ(gusState.activeVoices, c.voices);
        EXPECT_EQ(gusState.mixRate, c.rate);
        EXPECT_EQ(pc::gf1MixRateHz(*machine->card()), c.rate);
        EXPECT_EQ(cardRegister(0, 0x8E) >> 8, 0xC0 + c.voices - 1);
        // The same for each case: the tick period does not follow the voice count or the mix rate.
        EXPECT_EQ(soundDriver.tickCallPeriod, 8522u);
    }
    for (uint32_t voices = 14; voices <= 32; ++voices) EXPECT_EQ(GusMixRateTable[voices - 1], 617400 / voices);
}

TEST_F(GusDeviceTest, StopPlaybackRemovesTheRoutineThenOpensAgain) {
    startPlaying(8);
    // A value that only a fresh open would clear, which shows that stopping also opens the device
    // again.
    gusState.sampleMemoryTop = 5000;
    EXPECT_TRUE(stopSound());
    EXPECT_EQ(gusState.sampleMemoryTop, 0u);
    EXPECT_FALSE(timerService.installed);
    EXPECT_EQ(cardRegister(0, 0x80) >> 8, 0x03);
    EXPECT_EQ(pc::gf1MixRateHz(*machine->card()), 19293u) << "left at 32 voices by the reset";
    // Nothing is playing any more, so a second stop reports failure.
    EXPECT_FALSE(stopSound());
}

TEST_F(GusDeviceTest, FrequencyRegisterFromHertz) {
    startPlaying(4);
    voice(0).flags = Sounding | FrequencyChanged;
    voice(0).frequency = 8363;
    record();
    soundDriver.ops->updateVoices();
    std::vector<std::string> lines = recorded();
    // The register value is 8363 * 1024 / 44100 = 194, or C2h. The closing read of 80h returns
    // 03h, a stopped voice, which is why Sounding is cleared below.
    std::vector<std::string> expected = {"w 322 00", "w 323 01", "W 324 00C2", "w 323 80", "r 325 03"};
    // Keeps voice 0's part only, as the log goes on with the other voices. The min stops resize
    // from padding a short log with empty strings.
    lines.resize(std::min<size_t>(lines.size(), expected.size()));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(voice(0).flags, 0) << "stopped voice: Sounding cleared";
}

TEST_F(GusDeviceTest, VoiceWithOnlySoundingTouchesOnlyTheVoiceSelect) {
    startPlaying(16);
    for (int v = 0; v < 32; ++v) voice(v).flags = Sounding;
    voice(20).flags = Sounding | VolumeChanged;  // beyond the 16 active voices: not looked at
    record();
    soundDriver.ops->updateVoices();
    std::vector<std::string> expected;
    for (int v = 0; v < 16; ++v) {
        char select[16];
        std::snprintf(select, sizeof select, "w 322 %02X", v);
        expected.push_back(select);
    }
    EXPECT_EQ(recorded(), expected);
    // These voices are stopped on the card since the reset, yet Sounding stays: with no other
    // request pending, the voice control is not read.
    for (int v = 0; v < 16; ++v) EXPECT_EQ(voice(v).flags, Sounding);
    EXPECT_EQ(voice(20).flags, Sounding | VolumeChanged);
    // Without Sounding, pending requests wait too.
    voice(3).flags = StartVoice | VolumeChanged;
    soundDriver.ops->updateVoices();
    EXPECT_EQ(voice(3).flags, StartVoice | VolumeChanged);
}

TEST_F(GusDeviceTest, LargeVolumeStepsRampAndSmallOnesAreWritten) {
    startPlaying(4);
    auto volumeTo = [&](uint8_t finalVolume) {
        voice(1).flags = Sounding | VolumeChanged;
        voice(1).finalVolume = finalVolume;
        record();
        soundDriver.ops->updateVoices();
        std::vector<std::string> lines = recorded();
        // Voice 1's part: after its select, up to the stopped-voice check.
        auto first = std::find(lines.begin(), lines.end(), "w 322 01");
        auto last = std::find(first, lines.end(), "w 322 02");
        // Drops the select at the front and, at the back, the two accesses that read voice control
        // 80h, leaving just what the volume change caused.
        return std::vector<std::string>(first + 1, last - 2);
    };
    // From 5000h (the reset value) to EF80h: a ramp up between 50h and EFh.
    std::vector<std::string> expected = {"w 323 89", "R 324 5000", "w 323 0D", "w 325 03"};
    expected += delay();
    expected += {"w 323 0D", "w 325 03", "w 323 07", "w 325 50", "w 323 08", "w 325 EF", "w 323 0D", "w 325 00"};
    expected += delay();
    expected += {"w 323 0D", "w 325 00"};
    EXPECT_EQ(volumeTo(64), expected);
    runFor(PitInputClock / 100);
    // The limit registers hold only the high byte of a volume, so a ramp towards EF80h ends at
    // EF00h. The next step is measured from there.
    EXPECT_EQ(cardRegister(1, 0x89), 0xEF00) << "the card ramped to the limit";
    // EF00h to E800h: under 1000h apart, written directly.
    EXPECT_EQ(volumeTo(48), (std::vector<std::string>{"w 323 89", "R 324 EF00", "w 323 09", "W 324 E800"}));
    EXPECT_EQ(volumeTo(49), (std::vector<std::string>{"w 323 89", "R 324 E800", "w 323 09", "W 324 E880"}));
    // The card already has this volume, so it is read and nothing is written.
    EXPECT_EQ(volumeTo(49), (std::vector<std::string>{"w 323 89", "R 324 E880"}));
    // Down to volume 0 (5000h): a ramp with the limits 50h..E8h, direction down.
    std::vector<std::string> down = volumeTo(0);
    // The same 28 accesses as the first ramp: index 14 is the low limit, 16 the high limit and 18
    // the ramp control, where 40h means down and 00h up.
    ASSERT_EQ(down.size(), 28u);
    EXPECT_EQ(down[14], "w 325 50");
    EXPECT_EQ(down[16], "w 325 E8");
    EXPECT_EQ(down[18], "w 325 40");
    runFor(PitInputClock / 100);
    EXPECT_EQ(cardRegister(1, 0x89), 0x5000);
    // From 0 the low limit is raised to 1000h.
    host::outPort8(0x322, 1);
    host::outPort8(0x323, 0x09);
    host::outPort16(0x324, 0x0000);
    std::vector<std::string> up = volumeTo(32);
    ASSERT_EQ(up.size(), 28u);
    EXPECT_EQ(up[14], "w 325 10");
    EXPECT_EQ(up[16], "w 325 DF");
    EXPECT_EQ(up[18], "w 325 00");
}

TEST_F(GusDeviceTest, NoteStartStopsRampsDownAndProgramsTheLoop) {
    startPlaying(4);
    Sample s = makeSample(1000, SampleLoop, 100, 900);
    ASSERT_TRUE(uploadSample(s));
    Sample t = makeSample(3000, SampleLoop | SampleBidi, 200, 2500);
    ASSERT_TRUE(uploadSample(t));
    ASSERT_EQ(t.deviceAddress, 1000u);
    VoiceChannel& v = voice(0);
    v.sample = &t;
    // Later than the loop start of 200, so the loop start register gets the offset instead and the
    // position begins at the same address.
    v.sampleOffset = 300;
    v.flags = Sounding | StopVoice | StartVoice | FrequencyChanged | VolumeChanged | PanningChanged;
    v.frequency = 22050;
    v.finalVolume = 64;
    v.finalPanning = 255;
    record();
    soundDriver.ops->updateVoices();
    std::vector<std::string> lines = recorded();
    std::vector<std::string> expected = {"w 322 00", "w 323 0D", "w 325 03"};
    expected += delay();
    expected += {"w 323 0D", "w 325 03", "w 323 89", "R 324 5000", "w 323 07",
                 "w 325 50", "w 323 08", "w 325 FC", "w 323 0D",   "w 325 40"};
    expected += delay();
    expected += {"w 323 0D", "w 325 40", "w 323 00", "w 325 03"};
    expected += delay();
    // An address is split into address >> 7 and the low 16 bits of address << 9. For the loop end
    // 3499 that is 1Bh and 5600h; for the start 1300 it is 0Ah and 2800h. The 18h written last is
    // the sample's mode, loop plus bidirectional, and sets the voice running.
    expected += {"w 323 00", "w 325 03",
                 // loop end 1000 + 2500 - 1 = DABh, loop start 1000 + 300 (raised to the start) = 514h
                 "w 323 04", "W 324 001B", "w 323 05", "W 324 5600", "w 323 02", "W 324 000A", "w 323 03", "W 324 2800",
                 "w 323 0A", "W 324 000A", "w 323 0B", "W 324 2800", "w 323 00", "w 325 18",
                 // 22050 * 1024 / 44100
                 "w 323 01", "W 324 0200"};
    lines.resize(std::min(lines.size(), expected.size()));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(v.flags, Sounding);
    EXPECT_EQ(cardRegister(0, 0x8C) >> 8, 15);
    // The non-looping case ends at the sample's last byte.
    v.sample = &s;
    s.mode = 0;
    v.sampleOffset = 0;
    v.flags = Sounding | StartVoice;
    soundDriver.ops->updateVoices();
    EXPECT_EQ(cardRegister(0, 0x84), (999 >> 7));
    EXPECT_EQ(cardRegister(0, 0x85), uint16_t(999 << 9));
    // The loop start is programmed even without looping. The sample lies at address 0 and its
    // offset of 0 is below the loop start, so 100 is used unchanged.
    EXPECT_EQ(cardRegister(0, 0x82), 0);
    EXPECT_EQ(cardRegister(0, 0x83), uint16_t(100 << 9));
}

TEST_F(GusDeviceTest, SetPositionBeyondTheEnd) {
    startPlaying(4);
    for (uint8_t mode : {uint8_t(0), SampleLoop, uint8_t(SampleLoop | SampleBidi)}) {
        SCOPED_TRACE(int(mode));
        Sample s = makeSample(1000, mode, 400, 800);
        ASSERT_TRUE(uploadSample(s));
        // A running voice to be moved.
        VoiceChannel& v = voice(2);
        v.sample = &s;
        v.sampleOffset = 0;
        v.flags = Sounding | StartVoice;
        v.frequency = 8000;
        soundDriver.ops->updateVoices();
        // A running voice's control byte equals the sample's mode, so this proves the voice runs
        // before it is moved.
        ASSERT_EQ(cardRegister(2, 0x80) >> 8, mode);
        v.sampleOffset = 2000;
        v.flags = Sounding | SetPosition;
        soundDriver.ops->updateVoices();
        uint16_t control = cardRegister(2, 0x80) >> 8;
        // Offset 2000 lies past the 1000 bytes. Without a loop there is nowhere to continue, so
        // the voice stops and the offset is kept. With a loop the voice goes on from byte 400, and
        // the offset in the table is corrected to match.
        if (mode == 0) {
            EXPECT_EQ(control & 0x01, 0x01) << "stays stopped";
            EXPECT_EQ(v.sampleOffset, 2000u);
            EXPECT_EQ(v.flags, 0) << "a stopped voice no longer counts as sounding";
        } else {
            EXPECT_EQ(control, mode) << "runs from its loop start";
            EXPECT_EQ(v.sampleOffset, 400u);
            EXPECT_EQ(cardRegister(2, 0x8A), (s.deviceAddress + 400) >> 7);
            EXPECT_EQ(cardRegister(2, 0x8B), uint16_t((s.deviceAddress + 400) << 9));
            EXPECT_EQ(v.flags, Sounding);
        }
    }
}

TEST_F(GusDeviceTest, StartWithSetPositionLeavesTheStartToThePositionStep) {
    startPlaying(4);
    Sample s = makeSample(1000, SampleLoop, 100, 900);
    ASSERT_TRUE(uploadSample(s));
    VoiceChannel& v = voice(0);
    v.sample = &s;
    v.sampleOffset = 500;
    // With both flags set, the start step writes only the loop registers. Position and mode are
    // written once, by the position step, after it has read the voice control. Offset 500 is past
    // the loop start of 100, so both addresses come out as 3 and E800h.
    v.flags = Sounding | StartVoice | SetPosition;
    record();
    soundDriver.ops->updateVoices();
    std::vector<std::string> lines = recorded();
    // Loop registers, then the position step: voice control read, position, mode.
    std::vector<std::string> expected = {"w 322 00", "w 323 04",   "W 324 0007", "w 323 05",   "W 324 0600",
                                         "w 323 02", "W 324 0003", "w 323 03",   "W 324 E800", "w 323 80",
                                         "r 325 03", "w 323 0A",   "W 324 0003", "w 323 0B",   "W 324 E800",
                                         "w 323 00", "w 325 08",   "w 323 80",   "r 325 08"};
    lines.resize(std::min(lines.size(), expected.size()));
    EXPECT_EQ(lines, expected);
}

TEST_F(GusDeviceTest, NotesOnSamplesThatAreNotOnTheCardStaySilent) {
    pc::MachineConfig config = standardConfig();
    config.cardMemoryKb = 256;
    attach(config);
    startUp();
    startPlaying(4);
    Sample fits = makeSample(200000, SampleLoop, 0, 200000);
    Sample refused = makeSample(100000, SampleLoop, 0, 100000);
    Sample empty = makeSample(0);
    ASSERT_TRUE(uploadSample(fits));
    ASSERT_FALSE(uploadSample(refused));
    // One sample was refused for lack of room and the other, of length zero, was never uploaded.
    // Neither has a place on the card, so the log goes from the voice select straight to the
    // stopped-voice check.
    for (Sample* sample : {&refused, &empty}) {
        SCOPED_TRACE(sample->length);
        VoiceChannel& v = voice(0);
        v.sample = sample;
        v.sampleOffset = 0;
        v.flags = Sounding | StartVoice | SetPosition;
        record();
        soundDriver.ops->updateVoices();
        std::vector<std::string> lines = recorded();
        lines.resize(std::min<size_t>(lines.size(), 4));
        EXPECT_EQ(lines, (std::vector<std::string>{"w 322 00", "w 323 80", "r 325 03", "w 322 01"}))
            << "no address, no start";
        EXPECT_EQ(v.flags, 0) << "requests taken, the voice stopped";
    }
    // The sample that fits plays.
    voice(0).sample = &fits;
    voice(0).flags = Sounding | StartVoice;
    soundDriver.ops->updateVoices();
    EXPECT_EQ(cardRegister(0, 0x80) >> 8, SampleLoop);
    // After the next open, nothing is on the card until it is uploaded again.
    ASSERT_TRUE(soundDriver.ops->open());
    // The sample still carries its earlier address, but the open has emptied the card's
    // bookkeeping. The start is therefore not carried out, and the control keeps the 03h of the
    // reset.
    voice(0).flags = Sounding | StartVoice;
    soundDriver.ops->updateVoices();
    EXPECT_EQ(cardRegister(0, 0x80) >> 8, 0x03);
}

TEST_F(GusDeviceTest, NotesSoundThroughTheCard) {
    struct Capture : pc::AudioSink {
        void audio(const int16_t* stereo, size_t frames, uint32_t) override {
            // Samples are interleaved left and right, so there are twice as many values as frames.
            // The peak covers both sides and is never reset.
            for (size_t i = 0; i < frames * 2; ++i) peak = std::max<int>(peak, std::abs(stereo[i]));
            total += frames;
        }
        int peak = 0;
        size_t total = 0;
    } capture;
    machine->setAudioSink(&capture);
    startPlaying(4);
    Sample s = makeSample(2000, SampleLoop, 0, 2000);
    ASSERT_TRUE(uploadSample(s));
    runFor(PitInputClock / 10);
    machine->flushAudio();
    EXPECT_LT(capture.peak, 50) << "silent before a note";
    VoiceChannel& v = voice(0);
    v.sample = &s;
    v.flags = Sounding | StartVoice | FrequencyChanged | VolumeChanged | PanningChanged;
    v.frequency = 16000;
    v.finalVolume = 64;
    v.finalPanning = 128;
    soundDriver.ops->updateVoices();
    // Delivers the output still pending from before the note, so that the count set to zero next
    // covers just the following tenth of a second.
    machine->flushAudio();
    capture.total = 0;
    runFor(PitInputClock / 10);
    machine->flushAudio();
    EXPECT_GT(capture.peak, 5000);
    // Four channels run at 44100 Hz, so a tenth of a second is 4410 frames; the margin allows for
    // rounding at both ends.
    EXPECT_NEAR(double(capture.total), 4410, 2);
}

}  // namespace

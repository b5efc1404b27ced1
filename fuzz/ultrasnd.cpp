// The ULTRASND parser on arbitrary text, against a second reading of the
// same rule built from whole digit runs: the base port is the run of digits
// 0-9 read in base 16, then four runs read in base 10 (only their first ten
// digits count), each kept to 16 bits; runs are separated by spaces or
// commas, and "$" may also lead the port. Only the first 255 characters
// are looked at.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sound/gus_device.h"

namespace {

bool referenceParse(std::string_view text, uint16_t (&values)[5]) {
    text = text.substr(0, 255);
    size_t at = 0;
    for (int field = 0; field < 5; ++field) {
        std::string_view separators = field == 0 ? " ,$" : " ,";
        at = text.find_first_not_of(separators, at);
        if (at == std::string_view::npos) return false;
        size_t end = text.find_first_not_of("0123456789", at);
        if (end == std::string_view::npos) end = text.size();
        if (end == at) return false;
        std::string run(text.substr(at, end - at));
        if (field > 0 && run.size() > 10) run.resize(10);
        // Base 16 keeps only the last four digits within 16 bits.
        if (field == 0 && run.size() > 4) run = run.substr(run.size() - 4);
        values[field] = uint16_t(std::stoull(run, nullptr, field == 0 ? 16 : 10) & 0xFFFF);
        at = end;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    UltrasoundSettings settings;
    bool read = parseUltrasoundSettings(text, settings);
    uint16_t expected[5] = {};
    if (read != referenceParse(text, expected)) std::abort();
    if (read &&
        (settings.basePort != expected[0] || settings.playDma != expected[1] || settings.recordDma != expected[2] ||
         settings.gf1Irq != expected[3] || settings.midiIrq != expected[4]))
        std::abort();
    return 0;
}

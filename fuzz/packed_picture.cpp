// Decodes arbitrary bytes as a packed picture: the first four bytes give its
// height and width, the rest is the record stream. Every read of the stream
// and every write into the work area and the target is under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gfx/packed_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 65535 + 4) return 0;
    PackedPicture picture;
    picture.height = uint16_t(data[0] | data[1] << 8);
    picture.width = uint16_t(data[2] | data[3] << 8);
    picture.stream = data + 4;
    picture.length = uint16_t(size - 4);
    auto target = std::make_unique<FrameBufferImage>();
    UnpackResult result = drawPackedPicture(picture, *target);
    if (result.readPosition > picture.length || result.writePosition > PictureWorkBytes) __builtin_trap();
    return 0;
}

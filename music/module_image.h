// The built-in module, packed from content/music at build time.
#pragma once

#include <cstdint>

extern const uint8_t ModuleImage[];
extern const uint32_t ModuleImageSize;

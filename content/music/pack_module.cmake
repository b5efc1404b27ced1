# Writes the module file INPUT as the C++ byte array ModuleImage into OUTPUT
# (rewritten only when it changes).
file(SIZE ${INPUT} module_size)
if(module_size EQUAL 0)
  message(FATAL_ERROR "pack_module: ${INPUT} is empty")
endif()
file(READ ${INPUT} module_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," module_bytes "${module_hex}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from content/music/zarve.xm by content/music/pack_module.cmake.\n"
  "#include \"music/module_image.h\"\n\n"
  "const uint8_t ModuleImage[] = {\n    ${module_bytes}\n};\n"
  "const uint32_t ModuleImageSize = sizeof ModuleImage;\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)

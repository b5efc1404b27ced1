# The soundtrack tests compile the score in-process with the generator's own
# code and open the module with two standard players.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
pkg_check_modules(XMP REQUIRED IMPORTED_TARGET libxmp)
target_sources(test-soundtrack PRIVATE
  ${CMAKE_SOURCE_DIR}/tools/soundtrack/score.cpp
  ${CMAKE_SOURCE_DIR}/tools/soundtrack/synth.cpp)
target_link_libraries(test-soundtrack PRIVATE PkgConfig::OPENMPT PkgConfig::XMP)

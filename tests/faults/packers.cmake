# Each asset packer refuses a malformed asset with one line naming the file
# and exit status 1.
set(packer_check ${CMAKE_CURRENT_LIST_DIR}/scripts/expect_clear_error.cmake)
set(malformed ${CMAKE_CURRENT_LIST_DIR}/malformed)
set(packer_out ${CMAKE_BINARY_DIR}/malformed-out)

foreach(asset empty unknown-line face-before-vertex coordinate-too-big quad fractional long-line
        too-few-triangles missing)
  set(obj ${malformed}/${asset}.obj)
  add_test(NAME packers.pieces-refuse-${asset}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:pack-pieces> -DPREFIX=pack-pieces
            "-DARGS=${packer_out}/pieces.cpp;${obj};${obj};${obj};${obj};${obj};${obj}" -P ${packer_check})
endforeach()

foreach(packer font picture)
  foreach(asset empty ascii short-raster maxval-zero pixel-over-maxval huge-header wrong-size
          truncated-header missing)
    add_test(NAME packers.${packer}-refuses-${asset}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:pack-${packer}> -DPREFIX=pack-${packer}
              "-DARGS=${malformed}/${asset}.pgm;${packer_out}/${packer}.cpp" -P ${packer_check})
  endforeach()
endforeach()

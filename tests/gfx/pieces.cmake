# Re-running the mesh generator reproduces the committed .obj files byte for byte.
add_test(NAME PieceGenerator.ReproducesTheCommittedMeshes
  COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:gen-pieces> -DSOURCE=${CMAKE_SOURCE_DIR}/content/pieces
          -DWORK=${CMAKE_BINARY_DIR}/pieces-regenerated -P ${CMAKE_CURRENT_LIST_DIR}/scripts/regenerate_pieces.cmake)

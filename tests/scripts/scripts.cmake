# The repository's scripts, run on small stand-ins for the programs.
add_test(NAME scripts.contact-sheet COMMAND ${CMAKE_CURRENT_LIST_DIR}/contact_sheet_test)
add_test(NAME scripts.format-covers-new-files COMMAND ${CMAKE_CURRENT_LIST_DIR}/format_test)
add_test(NAME scripts.compare-digests COMMAND ${CMAKE_CURRENT_LIST_DIR}/compare_digests_test)

# Generates the Unicode property tables the core needs from the Unicode Character Database
# (Debian's unicode-data), so no Unicode library is linked for them.
set(KALVO_UNICODE_DATA_DIR /usr/share/unicode CACHE PATH "Folder holding DerivedCoreProperties.txt")
set(derived ${KALVO_UNICODE_DATA_DIR}/DerivedCoreProperties.txt)
if(NOT EXISTS ${derived})
  message(FATAL_ERROR "${derived} missing: install unicode-data (scripts/install-deps)")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/base)
set(alphabetic_table ${CMAKE_BINARY_DIR}/generated/base/alphabetic_ranges.inc)
add_custom_command(OUTPUT ${alphabetic_table}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/unicode_ranges.py ${derived} Alphabetic
          ${alphabetic_table}
  DEPENDS ${derived} ${CMAKE_CURRENT_LIST_DIR}/unicode_ranges.py
  COMMENT "Generating the Alphabetic ranges from ${derived}"
  VERBATIM)
add_custom_target(kalvo_unicode_tables DEPENDS ${alphabetic_table})

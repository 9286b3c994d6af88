# The header-only libraries for the Windows build, as targets named like their CMake packages.
# scripts/windows-deps copies Debian's headers into the prefix (the build machine's /usr/include
# cannot be on the cross compiler's path: its C library headers would shadow mingw's).
find_path(KALVO_HEADER_ONLY_DIR nlohmann/json.hpp REQUIRED)
foreach(lib nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog CLI11::CLI11)
  string(REPLACE "::" "_" local ${lib})
  add_library(${local} INTERFACE)
  target_include_directories(${local} SYSTEM INTERFACE ${KALVO_HEADER_ONLY_DIR})
  add_library(${lib} ALIAS ${local})
endforeach()
target_compile_definitions(fmt_fmt INTERFACE FMT_HEADER_ONLY)
target_link_libraries(spdlog_spdlog INTERFACE fmt::fmt)
# Log lines end as on Linux (spdlog would end them with CR LF), so both write the same bytes.
target_compile_definitions(spdlog_spdlog INTERFACE [[SPDLOG_EOL="\n"]])
set(CLI11_FOUND ON)

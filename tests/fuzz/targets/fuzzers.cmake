# The libFuzzer targets: each links one entry of tests/fuzz with libFuzzer's
# main. scripts/fuzz builds and runs them.
file(GLOB FUZZ_ENTRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
list(FILTER FUZZ_ENTRY_SOURCES EXCLUDE REGEX ".*_test\\.cpp$")
add_library(fuzz_entries STATIC ${FUZZ_ENTRY_SOURCES})
target_include_directories(fuzz_entries PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(fuzz_entries PUBLIC host)

foreach(target script options wav)
  add_executable(fuzz_${target} ${CMAKE_SOURCE_DIR}/tests/fuzz/targets/${target}_fuzzer.cpp)
  target_link_libraries(fuzz_${target} PRIVATE fuzz_entries)
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
endforeach()

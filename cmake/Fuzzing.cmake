# hushgrain_fuzz_target(NAME SOURCE source SEEDS folder [LIBRARIES libraries...] [EXTRA sources...]
#                       [INCLUDES folders...])
# A libFuzzer target NAME when HUSHGRAIN_FUZZ is on (clang, outside CI: see the README); in the
# native build otherwise, a program NAME_seeds that runs the same target over every file of the
# seed folder, and a test that runs it under the native build's sanitizers, which stop at the first
# fault (-fno-sanitize-recover=all, set with HUSHGRAIN_SANITIZE in CMakeLists.txt).
option(HUSHGRAIN_FUZZ "Build the libFuzzer targets (with clang)" OFF)
if(HUSHGRAIN_FUZZ)
  # Everything the targets reach is instrumented for coverage and checked by the sanitizers;
  # undefined behaviour stops the run as a crash does, leaving its input behind.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
endif()

function(hushgrain_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;SEEDS" "LIBRARIES;EXTRA;INCLUDES")
  if(HUSHGRAIN_FUZZ)
    add_executable(${name} ${arg_SOURCE} ${arg_EXTRA})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  elseif(NOT CMAKE_CROSSCOMPILING)
    set(name ${name}_seeds)
    add_executable(${name} ${arg_SOURCE} ${arg_EXTRA} ${PROJECT_SOURCE_DIR}/tests/fuzz/SeedReplay.cpp)
    add_test(NAME fuzz-seeds.${name} COMMAND ${name} ${arg_SEEDS})
  else()
    return()
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${arg_INCLUDES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
endfunction()

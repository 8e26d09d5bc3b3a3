# Fuzz targets under clang's libFuzzer with address checks, in the GCC build: the target's own
# sources (the harness and the readers it exercises) are compiled by clang through a launcher,
# so they carry libFuzzer's coverage counters, and so are the class-library modules named in
# JUCE_MODULES: each of those is compiled once for all fuzz targets (varn_fuzz_juce_*, one more
# configuration of the shared JUCE libraries) and its objects come before the GCC-built copy.
# Anything else links uninstrumented from the GCC-built libraries. Each target runs briefly as
# a test; a longer run is a command in tests/audio/fuzz/README.md.
#
#   varn_fuzz_target(NAME TEST test LABEL label SOURCES ... [LIBS ...] [JUCE_MODULES ...]
#                    CORPORA dir... [SECONDS n])
#
# The first corpus folder receives new inputs (in the build folder); the others are seeds in
# the source tree. Sanitizer builds (GCC's runtime) and machines without clang skip them.
find_program(VARN_CLANGXX NAMES clang++ clang++-14)

# Compiles the target's own sources with clang, instrumented for libFuzzer and AddressSanitizer.
function(varn_fuzz_instrument target)
  set(launcher ${CMAKE_SOURCE_DIR}/cmake/clang-fuzz-launcher.sh ${VARN_CLANGXX})
  # Class-library sources compiled with clang give warnings that are not ours.
  # The build folder's path is mapped away so that the cache serves every clone and build folder.
  target_compile_options(${target} PRIVATE -O1 -g -w -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address
                                           -fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}" C_COMPILER_LAUNCHER "${launcher}")
endfunction()

# varn_fuzz_juce_module(<module>): the instrumented objects of one class-library module.
function(varn_fuzz_juce_module module)
  if(TARGET varn_fuzz_${module})
    return()
  endif()
  file(GLOB sources ${JUCE_MODULES_DIR}/${module}/${module}*.cpp)
  add_library(varn_fuzz_${module} OBJECT ${sources})
  # The headless library's definitions and include paths, without linking it.
  target_link_libraries(varn_fuzz_${module} PRIVATE varn_juce_headless)
  varn_fuzz_instrument(varn_fuzz_${module})
endfunction()

function(varn_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "TEST;LABEL;SECONDS" "SOURCES;LIBS;JUCE_MODULES;CORPORA" ${ARGN})
  if(NOT FUZZ_SECONDS)
    set(FUZZ_SECONDS 10)
  endif()

  if(NOT VARN_CLANGXX OR VARN_SANITIZE)
    add_test(NAME ${FUZZ_TEST} COMMAND sh -c "echo 'not fuzzed: needs clang++ and a build without GCC sanitizers'; exit 77")
    set_tests_properties(${FUZZ_TEST} PROPERTIES SKIP_RETURN_CODE 77 LABELS "${FUZZ_LABEL};fuzz")
    return()
  endif()

  add_executable(${name} ${FUZZ_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  foreach(module IN LISTS FUZZ_JUCE_MODULES)
    varn_fuzz_juce_module(${module})
    # An object library linked directly puts its objects on the link line before any library.
    target_link_libraries(${name} PRIVATE varn_fuzz_${module})
  endforeach()
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBS})
  varn_fuzz_instrument(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  set_target_properties(${name} PROPERTIES RULE_LAUNCH_LINK "${CMAKE_SOURCE_DIR}/cmake/clang-fuzz-launcher.sh ${VARN_CLANGXX}")

  list(GET FUZZ_CORPORA 0 grown)
  file(MAKE_DIRECTORY ${grown})
  add_test(NAME ${FUZZ_TEST}
           COMMAND $<TARGET_FILE:${name}> -max_total_time=${FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -max_len=65536 -print_final_stats=1 ${FUZZ_CORPORA}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # libopusfile keeps 92 bytes of an empty input: leaks are not what these look for.
  set_tests_properties(${FUZZ_TEST} PROPERTIES LABELS "${FUZZ_LABEL};fuzz" TIMEOUT 180
                                          ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
endfunction()

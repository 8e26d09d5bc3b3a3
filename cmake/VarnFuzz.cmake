# Fuzz targets under clang's libFuzzer with address checks, in the GCC build: the target's own
# sources (the harness and the readers it exercises, class-library modules included) are
# compiled by clang through a launcher, so they carry libFuzzer's coverage counters; anything
# else links uninstrumented from the GCC-built libraries. Each target runs briefly as a test;
# a longer run is a command in tests/audio/fuzz/README.md.
#
#   varn_fuzz_target(NAME TEST test LABEL label SOURCES ... [LIBS ...] CORPORA dir... [SECONDS n])
#
# The first corpus folder receives new inputs (in the build folder); the others are seeds in
# the source tree. Sanitizer builds (GCC's runtime) and machines without clang skip them.
find_program(VARN_CLANGXX NAMES clang++ clang++-14)

function(varn_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "TEST;LABEL;SECONDS" "SOURCES;LIBS;CORPORA" ${ARGN})
  if(NOT FUZZ_SECONDS)
    set(FUZZ_SECONDS 10)
  endif()

  if(NOT VARN_CLANGXX OR VARN_SANITIZE)
    add_test(NAME ${FUZZ_TEST} COMMAND sh -c "echo 'not fuzzed: needs clang++ and a build without GCC sanitizers'; exit 77")
    set_tests_properties(${FUZZ_TEST} PROPERTIES SKIP_RETURN_CODE 77 LABELS "${FUZZ_LABEL};fuzz")
    return()
  endif()

  set(launcher ${CMAKE_SOURCE_DIR}/cmake/clang-fuzz-launcher.sh ${VARN_CLANGXX})
  add_executable(${name} ${FUZZ_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBS})
  # Class-library sources compiled in again give warnings that are not ours.
  target_compile_options(${name} PRIVATE -O1 -g -w -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  list(JOIN launcher " " link_launcher)
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}" C_COMPILER_LAUNCHER "${launcher}"
                                           RULE_LAUNCH_LINK "${link_launcher}")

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

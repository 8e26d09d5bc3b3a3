# varn_test_paths(): the library varn_test_paths (tests/TestPaths.cpp), the one unit compiled
# with the absolute paths the tests and benchmarks need. Other test objects then hold no path of
# the clone, so a build in a fresh folder of another clone takes them from ccache. Called after
# every target is declared, so it sees which of the programs this build has.
function(varn_test_paths)
  if(NOT VARN_BUILD_TESTS AND NOT VARN_BUILD_BENCH)
    return()
  endif()
  add_library(varn_test_paths STATIC ${CMAKE_SOURCE_DIR}/tests/TestPaths.cpp)
  target_include_directories(varn_test_paths PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(varn_test_paths PRIVATE ${VARN_WARNINGS})
  target_compile_definitions(varn_test_paths PRIVATE
    VARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VARN_BUILD_DIR="${CMAKE_BINARY_DIR}")

  set(programs
    VARN_CRASH_CHILD varn_crash_child
    VARN_PROJECT_SAVE_CHILD varn_project_save_child
    VARN_SAVE_CHILD varn_audio_save_child
    VARN_MUSIC_ANALYSIS_PROGRAM VarnMusicAnalysis
    VARN_RESOURCE_GENERATOR VarnResourceGenerator
    VARN_APP_EXECUTABLE Varn
    VARN_SCAN_CRASH_MODULE varn_scan_crash
    VARN_SCAN_HANG_MODULE varn_scan_hang)
  while(programs)
    list(POP_FRONT programs macro target)
    if(TARGET ${target})
      target_compile_definitions(varn_test_paths PRIVATE ${macro}="$<TARGET_FILE:${target}>")
    endif()
  endwhile()
  if(TARGET TestGain_VST3)
    target_compile_definitions(varn_test_paths PRIVATE
      VARN_TESTGAIN_VST3="$<GENEX_EVAL:$<TARGET_PROPERTY:TestGain_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
  endif()
endfunction()

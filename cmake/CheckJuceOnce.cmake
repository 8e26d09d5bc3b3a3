# Fails when a class-library module file (juce_*.cpp) is compiled outside the shared JUCE
# libraries, or more than once in one configuration: the build's compile lines say which target
# compiles what. The fuzz targets' instrumented modules (varn_fuzz_juce_*) are one more
# configuration; a plug-in's own client wrapper (juce_audio_plugin_client) carries the
# plug-in's name and codes, so it is the plug-in's to compile.
#   cmake -DBUILD_NINJA=<build>/build.ninja -DMODULES_DIR=<JUCE modules> "-DSHARED=<targets>" -P CheckJuceOnce.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${BUILD_NINJA}")
  message("not checked: ${BUILD_NINJA} is not there (the check reads Ninja's build file)")
  return()
endif()

file(STRINGS "${BUILD_NINJA}" lines REGEX "^build [^:]+: C(XX)?_COMPILER__")
string(REPLACE "." "\\." modules "${MODULES_DIR}")

set(problems "")
set(seen "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^build ([^:]+): C(XX)?_COMPILER__[^ ]+ ${modules}/(juce_[a-z0-9_]+)/(juce_[A-Za-z0-9_]+\\.(cpp|c|mm))( |$)")
    continue()
  endif()
  set(object "${CMAKE_MATCH_1}")
  set(module "${CMAKE_MATCH_3}")
  set(file "${CMAKE_MATCH_3}/${CMAKE_MATCH_4}")
  if(module STREQUAL "juce_audio_plugin_client")
    continue()
  endif()
  string(REGEX MATCH "([^/]+)\\.dir/" dir "${object}")
  set(target "${CMAKE_MATCH_1}")
  if(target IN_LIST SHARED)
    set(configuration main)
  elseif(target MATCHES "^varn_fuzz_juce_")
    set(configuration fuzz)
  else()
    string(APPEND problems "\n  ${target} compiles ${file} (link the shared JUCE libraries instead)")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  if("${configuration}:${file}" IN_LIST seen)
    string(APPEND problems "\n  ${file} is compiled twice in the ${configuration} configuration (again by ${target})")
  endif()
  list(APPEND seen "${configuration}:${file}")
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "No class-library module is compiled in ${BUILD_NINJA}: the check no longer reads the build file right")
endif()
if(problems)
  message(FATAL_ERROR "Each class-library module is compiled once, in the shared JUCE libraries:${problems}")
endif()
message("${count} class-library module files, each compiled once per configuration")

# Precompiled class-library headers: one precompiled header per JUCE configuration (headless,
# processors, GUI), and one more of each for the test binaries (with GoogleTest), that every
# project target of that configuration reuses (REUSE_FROM). Parsing the class library's headers
# is most of a project file's compile time.
#
# varn_precompile_headers() runs once, after every target is defined, so a target added in any
# folder gets its configuration's header without asking. Left out, and compiled as before:
#   - the shared JUCE libraries themselves and targets that compile class-library modules of
#     their own (juce:: targets, such as the test plug-in);
#   - targets with a compiler launcher of their own (the fuzz targets, compiled by clang);
#   - targets that see OpenMP (-fopenmp defines _OPENMP, which the header was made without);
#   - files that define a JUCE_ option before their includes (the header is included first).
# GCC takes a precompiled header only with the same position-independence setting, so
# executables using one compile -fPIC like the libraries. ccache caches the users only with
# -fpch-preprocess and the pch_defines sloppiness (the launcher sets it, CMakeLists.txt).
option(VARN_PRECOMPILED_HEADERS "Precompile the class-library headers" ON)

set(VARN_PCH_HEADLESS_HEADERS
  <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
  <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h> <juce_dsp/juce_dsp.h>)
set(VARN_PCH_PROCESSORS_HEADERS ${VARN_PCH_HEADLESS_HEADERS}
  <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h>
  <juce_audio_processors/juce_audio_processors.h>)
set(VARN_PCH_GUI_HEADERS ${VARN_PCH_PROCESSORS_HEADERS})

# Every target defined in dir and the folders below it.
function(varn_pch_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    varn_pch_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets whose usage requirements (definitions, options) reach target's own compiles.
function(varn_pch_usage_closure target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    # $<LINK_ONLY:...> brings no definitions; other expressions are not ours to follow.
    if(NOT item OR item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The target holding the precompiled header of one configuration (flavour "" or "_tests").
function(varn_pch_holder config flavour out)
  set(holder varn_pch_${config}${flavour})
  if(NOT TARGET ${holder})
    set(source ${CMAKE_BINARY_DIR}/generated/pch/${holder}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Holds the precompiled header that the project's targets reuse.\n")
    endif()
    add_library(${holder} OBJECT ${source})
    target_link_libraries(${holder} PRIVATE varn_juce_${config})
    string(TOUPPER ${config} upper)
    set(headers ${VARN_PCH_${upper}_HEADERS})
    if(flavour STREQUAL "_tests")
      target_link_libraries(${holder} PRIVATE GTest::gtest)
      list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  set(${out} ${holder} PARENT_SCOPE)
endfunction()

function(varn_precompile_headers)
  if(NOT VARN_PRECOMPILED_HEADERS)
    return()
  endif()
  varn_pch_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^varn_(juce|pch)_")
      continue()
    endif()
    get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if((launcher AND NOT launcher STREQUAL CMAKE_CXX_COMPILER_LAUNCHER) OR own OR reused)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
    if(NOT sources)
      continue()
    endif()

    varn_pch_usage_closure(${target} closure)
    set(config "")
    foreach(candidate gui processors headless)
      if(varn_juce_${candidate} IN_LIST closure)
        set(config ${candidate})
        break()
      endif()
    endforeach()
    set(foreign ${closure})
    list(FILTER foreign INCLUDE REGEX "^(juce::|OpenMP::)")
    if(NOT config OR foreign)
      continue()
    endif()
    set(flavour "")
    if(GTest::gtest IN_LIST closure)
      set(flavour _tests)
    endif()

    # A file that sets a class-library option before its includes must parse the headers itself.
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      if(EXISTS ${source})
        file(STRINGS ${source} options REGEX "^[ \t]*#[ \t]*define[ \t]+JUCE_")
        if(options)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endforeach()

    varn_pch_holder(${config} "${flavour}" holder)
    target_precompile_headers(${target} REUSE_FROM ${holder})
    target_compile_options(${target} PRIVATE -fpch-preprocess)
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
  endforeach()
endfunction()

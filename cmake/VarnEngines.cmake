# whisper.cpp and llama.cpp: scripts/build-engines (run by scripts/setup) builds them, pinned by
# scripts/engines.env, into one prefix outside the tree; this finds them there. A library that
# uses them names the imported targets in its DEPS: `llama` (with llama.cpp's ggml) and
# `whisper` (on the same ggml).
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/engines.env pins REGEX "^[a-z_]+=")
foreach(pin IN LISTS pins)
  string(REGEX MATCH "^([a-z_]+)=(.*)$" matched "${pin}")
  set(engines_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(DEFINED ENV{XDG_CACHE_HOME})
  set(engines_cache $ENV{XDG_CACHE_HOME})
else()
  set(engines_cache $ENV{HOME}/.cache)
endif()
if(NOT VARN_ENGINES_PREFIX)
  set(VARN_ENGINES_PREFIX
      ${engines_cache}/varn/engines-llama.cpp-${engines_llama_cpp_tag}-whisper.cpp-${engines_whisper_cpp_version})
endif()
if(NOT EXISTS ${VARN_ENGINES_PREFIX}/.complete)
  message(FATAL_ERROR "whisper.cpp and llama.cpp are not in ${VARN_ENGINES_PREFIX}: run scripts/setup "
                      "(or scripts/build-engines), or name another prefix with -DVARN_ENGINES_PREFIX=")
endif()

find_package(llama CONFIG REQUIRED PATHS ${VARN_ENGINES_PREFIX} NO_DEFAULT_PATH)
find_package(whisper CONFIG REQUIRED PATHS ${VARN_ENGINES_PREFIX} NO_DEFAULT_PATH)

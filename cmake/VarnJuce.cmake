# JUCE is compiled exactly once per build folder, into three static libraries:
#   varn_juce_headless    core, events, data structures, audio basics/formats/devices, dsp, cryptography
#   varn_juce_processors  graphics, GUI basics/extra and audio processors (links the headless one):
#                         plug-in hosting needs the GUI modules, but runs without a display, so
#                         it is built in the headless (sanitizer) configuration too
#   varn_juce_gui         audio utilities (links the processors library); only with VARN_BUILD_GUI
# Our libraries compile against their include paths and definitions only.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(VARN_JUCE_SYS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib alsa libcurl)
pkg_check_modules(VARN_JUCE_GUI_SYS REQUIRED IMPORTED_TARGET freetype2 libpng libjpeg x11 xext xinerama xrandr xcursor)
find_package(Threads REQUIRED)

set(VARN_JUCE_HEADLESS_MODULES juce_core juce_events juce_data_structures juce_audio_basics
                               juce_audio_formats juce_audio_devices juce_dsp juce_cryptography)
set(VARN_JUCE_PROCESSORS_MODULES juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors)
set(VARN_JUCE_GUI_MODULES juce_audio_utils)

set(VARN_JUCE_COMMON_DEFINITIONS
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_USE_CURL=1
  JUCE_WEB_BROWSER=0
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  # Assertions stay on in optimised builds: they are logged, and the tests fail on them.
  JUCE_LOG_ASSERTIONS=1
  JUCE_APPLICATION_NAME_STRING="Varn"
  JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

function(varn_juce_library name)
  cmake_parse_arguments(ARG "" "" "MODULES;AVAILABLE" ${ARGN})
  set(sources)
  foreach(m IN LISTS ARG_MODULES)
    file(GLOB module_sources ${JUCE_MODULES_DIR}/${m}/${m}*.cpp)
    list(APPEND sources ${module_sources})
  endforeach()
  add_library(${name} STATIC ${sources})
  set(defs ${VARN_JUCE_COMMON_DEFINITIONS})
  foreach(m IN LISTS ARG_AVAILABLE)
    list(APPEND defs JUCE_MODULE_AVAILABLE_${m}=1)
  endforeach()
  target_compile_definitions(${name} PUBLIC ${defs})
  target_include_directories(${name} SYSTEM PUBLIC ${JUCE_MODULES_DIR})
  # JUCE's own warnings are not ours to fix.
  target_compile_options(${name} PRIVATE -w)
endfunction()

varn_juce_library(varn_juce_headless MODULES ${VARN_JUCE_HEADLESS_MODULES} AVAILABLE ${VARN_JUCE_HEADLESS_MODULES})
target_link_libraries(varn_juce_headless PUBLIC PkgConfig::VARN_JUCE_SYS Threads::Threads ${CMAKE_DL_LIBS} rt)
# Everything on the class library is threaded; one -pthread (_REENTRANT) for all also lets the
# libraries whose packages ask for it share the precompiled headers (VarnPrecompiledHeaders.cmake).
target_compile_options(varn_juce_headless PUBLIC -pthread)

varn_juce_library(varn_juce_processors MODULES ${VARN_JUCE_PROCESSORS_MODULES}
                  AVAILABLE ${VARN_JUCE_HEADLESS_MODULES} ${VARN_JUCE_PROCESSORS_MODULES})
# The LV2 host's bundled libraries are C-like and include their own headers.
set(lv2 ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK)
target_include_directories(varn_juce_processors PRIVATE
  ${lv2} ${lv2}/lv2 ${lv2}/serd ${lv2}/sord ${lv2}/sord/src ${lv2}/sratom ${lv2}/lilv ${lv2}/lilv/src
  ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
target_link_libraries(varn_juce_processors PUBLIC varn_juce_headless PkgConfig::VARN_JUCE_GUI_SYS)

if(VARN_BUILD_GUI)
  varn_juce_library(varn_juce_gui MODULES ${VARN_JUCE_GUI_MODULES}
                    AVAILABLE ${VARN_JUCE_HEADLESS_MODULES} ${VARN_JUCE_PROCESSORS_MODULES} ${VARN_JUCE_GUI_MODULES})
  target_link_libraries(varn_juce_gui PUBLIC varn_juce_processors)
endif()

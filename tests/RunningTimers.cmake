# varn_track_timers(TARGET): the test binary can list the timers that run (tests/RunningTimers.h).
function(varn_track_timers target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/RunningTimers.cpp)
  target_link_options(${target} PRIVATE
    -Wl,--wrap=_ZN4juce5Timer10startTimerEi
    -Wl,--wrap=_ZN4juce5Timer12startTimerHzEi
    -Wl,--wrap=_ZN4juce5TimerD2Ev)
endfunction()

#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace varn::test
{
    /** Writes a speech model in the legacy whisper.cpp file format with random weights: the
        real loading and decoding paths run on it, fast (about 8 MB, a 2-layer, 1-head encoder of
        width 64 and a 6-layer, 8-head decoder, the layout the "base.en" word-timing heads
        need; 50256 invented text tokens, none starting with "["). The same seed gives the
        same file. No trained model is needed or shipped. A larger width makes a larger model
        of the same layout (512: about 120 MB), one that takes a while to load. */
    bool writeTinyWhisperModel (const juce::File& file, juce::int64 seed = 1, int width = 64);

    /** The damaged speech models of tests/analysis/hostile (each would crash, abort or stall the
        engine), unpacked: each file's name and its bytes. */
    std::vector<std::pair<juce::String, juce::MemoryBlock>> hostileSpeechModels();
}

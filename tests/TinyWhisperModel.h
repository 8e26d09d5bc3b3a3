#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace varn::test
{
    /** The header of a tiny speech model: a published model's counts (vocabulary, layers,
        text heads, mel bands) at a small width, one encoder head as wide as the model. */
    struct TinyWhisperLayout
    {
        int vocabulary = 51864, audioLayers = 6, textLayers = 6, textHeads = 8, mels = 80, width = 64;
    };

    /** Writes a speech model in the legacy whisper.cpp file format with random weights: the
        real loading and decoding paths run on it, fast (about 8 MB: by default "base.en"'s
        header at width 64, so that its word-timing heads are chosen; 50256 invented text tokens,
        none starting with "["). The same seed gives the same file. No trained model is needed
        or shipped. A larger width makes a larger model of the same layout (512: about 120 MB),
        one that takes a while to load. */
    bool writeTinyWhisperModel (const juce::File& file, juce::int64 seed = 1, int width = 64);
    bool writeTinyWhisperModel (const juce::File& file, const TinyWhisperLayout& layout, juce::int64 seed = 1);

    /** The damaged speech models of tests/analysis/hostile (each would crash, abort or stall the
        engine), unpacked: each file's name and its bytes. */
    std::vector<std::pair<juce::String, juce::MemoryBlock>> hostileSpeechModels();
}

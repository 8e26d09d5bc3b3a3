#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** The class library's "WAV file" format, which also reads BW64 files (RF64 under
        another name) in place. */
    class WavFormat final : public juce::WavAudioFormat
    {
    public:
        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
        juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;
        juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* stream) override;
    };
}

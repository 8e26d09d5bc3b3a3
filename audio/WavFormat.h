#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** The class library's "WAV file" format, which also reads BW64 files (RF64 under
        another name) in place, and writes float files with the chunks the format asks for
        (FloatWavWriter). */
    class WavFormat final : public juce::WavAudioFormat
    {
    public:
        using juce::WavAudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                  const juce::AudioChannelSet& layout, int bitsPerSample,
                                                  const juce::StringPairArray& metadata, int quality) override;

        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
        juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;
        juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* stream) override;
    };
}

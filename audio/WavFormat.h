#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** The class library's "WAV file" format, which also reads BW64 files (RF64 under
        another name) in place, and writes float files with the chunks the format asks for,
        and the samples its writer can't make (FloatWavWriter). */
    class WavFormat final : public juce::WavAudioFormat
    {
    public:
        using juce::WavAudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                  const juce::AudioChannelSet& layout, int bitsPerSample,
                                                  const juce::StringPairArray& metadata, int quality) override;

        /** A writer of samples of an encoding (FileSettings::encoding), as FloatWavWriter makes
            them; null for one it doesn't write. */
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                  const juce::AudioChannelSet& layout, int bitsPerSample,
                                                  const juce::String& encoding, const juce::StringPairArray& metadata);

        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
        juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;
        juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* stream) override;
    };
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** The class library's "AIFF file" format, also under ".aifc", shown a screened header: a
        MARK or COMT chunk declares no more entries than its bytes hold, and their texts reach
        the reader as valid UTF-8 (the reader takes them as UTF-8 unchecked, and its string
        conversion then reads past the text). The sample data is read as it stands. Writes
        with AiffWriter: 32-bit float files as AIFF-C. */
    class AiffFormat final : public juce::AiffAudioFormat
    {
    public:
        juce::StringArray getFileExtensions() const override    { return { ".aiff", ".aif", ".aifc" }; }
        juce::Array<int> getPossibleBitDepths() override       { return { 8, 16, 24, 32 }; }

        /** An AIFF file, at 32 bits an AIFF-C file of float samples (AiffWriter). */
        using juce::AiffAudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                                  int bitsPerSample, const juce::StringPairArray& metadata, int quality) override;

        /** A writer of samples of a bit depth and encoding (FileSettings::encoding), as
            AiffWriter makes them; null for one it doesn't write. */
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                                  int bitsPerSample, const juce::String& encoding, const juce::StringPairArray& metadata);

        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
        juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;
        juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* stream) override;
    };
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** "Opus file": reads Ogg Opus through libopusfile (always at 48 kHz, as Opus decodes)
        and writes it through libopusenc, which resamples other rates itself. Its quality
        choices are bit rates for up to two channels; more channels get that rate per pair. */
    class OpusAudioFormat final : public juce::AudioFormat
    {
    public:
        OpusAudioFormat();
        ~OpusAudioFormat() override;

        juce::Array<int> getPossibleSampleRates() override;
        juce::Array<int> getPossibleBitDepths() override;
        bool canDoStereo() override     { return true; }
        bool canDoMono() override       { return true; }
        bool isCompressed() override    { return true; }
        juce::StringArray getQualityOptions() override;

        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* out, double sampleRate, unsigned int numChannels,
                                                  int bitsPerSample, const juce::StringPairArray& metadata,
                                                  int qualityOptionIndex) override;
        using juce::AudioFormat::createWriterFor;

        /** The bit rates behind getQualityOptions, in kbps. */
        static constexpr int bitRates[] = { 64, 96, 128, 160, 192, 256 };
        static constexpr int defaultQuality = 2;
    };
}

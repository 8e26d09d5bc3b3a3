#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** "MP3 file": reads MPEG audio through libmpg123 in its gapless mode, so that the encoder
        delay and padding that a LAME or Xing header states, and the decoder's own delay, are
        taken off: a file opens with the length and alignment of the sound that was encoded.
        Samples come as 32-bit float at the stream's own rate and channel count. Read only.

        Opening scans the whole stream's frame headers (no decoding) for an exact length and
        seek index; a reader is used on one thread at a time.
    */
    class Mp3AudioFormat final : public juce::AudioFormat
    {
    public:
        Mp3AudioFormat();
        ~Mp3AudioFormat() override;

        juce::Array<int> getPossibleSampleRates() override;
        juce::Array<int> getPossibleBitDepths() override    { return {}; }
        bool canDoStereo() override                         { return true; }
        bool canDoMono() override                           { return true; }
        bool isCompressed() override                        { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override   { return nullptr; }
        using juce::AudioFormat::createWriterFor;
    };
}

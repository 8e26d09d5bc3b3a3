#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** Writes AIFF files of 8, 16 or 24-bit integer samples, and AIFF-C files of 32-bit float
        samples ("fl32"), which the class library's AIFF writer cannot: a float AIFF-C file
        opened and saved stays one.

        The comments and loops go in the chunks the class library's writer makes of the same
        metadata; the markers too, but with each name a Pascal string of its own bytes (that
        writer counts a NUL into every name, which other readers then show). The header is
        rewritten with the true sizes when the writer is deleted; the stream must be able to
        seek back to it.
    */
    class AiffWriter final : public juce::AudioFormatWriter
    {
    public:
        /** Takes over the stream; bits 32 means float. */
        AiffWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels, int bits,
                    const juce::StringPairArray& metadata);
        ~AiffWriter() override;

        bool write (const int** samples, int numSamples) override;

    private:
        bool writeHeader();
        juce::int64 headerBytes() const;
        juce::uint64 audioBytes() const;

        juce::MemoryBlock otherChunks, buffer;
        juce::int64 headerPosition = 0;
        juce::uint64 framesWritten = 0;
        bool failed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AiffWriter)
    };
}

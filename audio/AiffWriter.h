#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** Writes AIFF files of 8, 16, 24 or 32-bit integer samples, and AIFF-C files of 32 and
        64-bit float ("fl32", "fl64"), A-law and μ-law samples, which the class library's AIFF
        writer cannot: an AIFF-C file opened and saved stays one.

        The comments and loops go in the chunks the class library's writer makes of the same
        metadata; the markers and comments too, but with each name and text counted as its own
        bytes (that writer counts a NUL into every one, which other readers then show). The header is
        rewritten with the true sizes when the writer is deleted; the stream must be able to
        seek back to it.
    */
    class AiffWriter final : public juce::AudioFormatWriter
    {
    public:
        /** Takes over the stream; bits 32 and 64 mean float, but with the encoding "integer"
            (FileSettings::encoding); "A-law" and "mu-law" are at 8 bits. */
        AiffWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels, int bits,
                    const juce::StringPairArray& metadata, const juce::String& encoding = {});

        /** Whether the writer makes samples of this bit depth and encoding. */
        static bool writes (int bits, const juce::String& encoding);
        ~AiffWriter() override;

        bool write (const int** samples, int numSamples) override;

    private:
        bool writeHeader();
        juce::int64 headerBytes() const;
        juce::uint64 audioBytes() const;

        juce::MemoryBlock otherChunks, buffer;
        int compression = -1;                   // which AIFF-C compression; -1 for plain AIFF integers
        int sampleBytes = 2;
        juce::int64 headerPosition = 0;
        juce::uint64 framesWritten = 0;
        bool failed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AiffWriter)
    };
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** Writes AIFF-C files of 32-bit float samples ("fl32"), which the class library's AIFF
        writer cannot: a float AIFF-C file opened and saved stays one.

        The markers, comments and loops go in the chunks the class library's writer makes of
        the same metadata, so a float file carries them exactly as an integer one does. The
        header is rewritten with the true sizes when the writer is deleted; the stream must
        be able to seek back to it.
    */
    class AifcFloatWriter final : public juce::AudioFormatWriter
    {
    public:
        /** Takes over the stream. */
        AifcFloatWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                         const juce::StringPairArray& metadata);
        ~AifcFloatWriter() override;

        bool write (const int** samples, int numSamples) override;

    private:
        bool writeHeader();

        juce::MemoryBlock otherChunks, buffer;
        juce::int64 headerPosition = 0;
        juce::uint64 framesWritten = 0;
        bool failed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AifcFloatWriter)
    };
}

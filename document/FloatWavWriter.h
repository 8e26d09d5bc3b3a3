#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>
#include <memory>

namespace varn
{
    /** Writes WAV files of 32-bit float samples the way the format asks for data that is not
        PCM, which the class library's writer leaves out: a fmt chunk with its extension size,
        and a fact chunk holding the frame count (in an RF64 file, the frame count of its ds64
        chunk). Other programs warn about float files without them.

        The class library's writer does all the writing; this one then rewrites the padding that
        writer reserves between the file's first bytes and its data, so the samples, the data's
        offset and the file's length stay exactly as that writer made them. At every bit depth
        it gives an RF64 file the frame count and channel mask of its ds64 and fmt chunks, and
        writes no sampler chunk where there is no loop or root key.
    */
    class FloatWavWriter final : public juce::AudioFormatWriter
    {
    public:
        /** A writer onto the stream, which it takes over; null (the stream left to the caller)
            when the class library refuses the rate, layout or bit depth. */
        static juce::AudioFormatWriter* create (juce::OutputStream* stream, double sampleRate,
                                                const juce::AudioChannelSet& layout, int bitsPerSample,
                                                const juce::StringPairArray& metadata);
        static juce::AudioFormatWriter* create (juce::OutputStream* stream, double sampleRate, int numChannels,
                                                int bitsPerSample, const juce::StringPairArray& metadata);

        ~FloatWavWriter() override;

        bool write (const int** samples, int numSamples) override;
        bool flush() override;

    private:
        /** The bytes the class library's writer puts before the data of every file it starts
            (its header and padding, without optional chunks), which this rewrites. */
        static constexpr int fixedHeaderBytes = 96;

        class HeaderCopy;
        using MakeWriter = std::function<juce::AudioFormatWriter* (juce::WavAudioFormat&, juce::OutputStream*)>;

        FloatWavWriter (juce::OutputStream* stream, juce::int64 headerStart, bool floating);

        static juce::AudioFormatWriter* wrap (juce::OutputStream* stream, int bitsPerSample,
                                              const juce::StringPairArray& metadata, const MakeWriter& make);

        bool completeHeader();

        std::unique_ptr<juce::AudioFormatWriter> inner;
        juce::int64 headerStart = 0;
        bool floating = false;
        std::array<juce::uint8, fixedHeaderBytes> header {};
        juce::uint64 framesWritten = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatWavWriter)
    };
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace varn
{
    /** Writes WAV files of 32-bit float samples the way the format asks for data that is not
        PCM, which the class library's writer leaves out: a fmt chunk with its extension size,
        and a fact chunk holding the frame count (in an RF64 file, the frame count of its ds64
        chunk). Other programs warn about float files without them. Also the samples that
        writer cannot make at all: 32-bit integers, 64-bit floats, μ-law and A-law.

        The class library's writer does all the writing; this one then rewrites the padding that
        writer reserves between the file's first bytes and its data, so the samples, the data's
        offset and the file's length stay exactly as that writer made them. At every bit depth
        it gives an RF64 file the frame count and channel mask of its ds64 and fmt chunks, and
        writes no sampler chunk where there is no loop or root key. 64-bit floats go through it
        as twice the channels of 32-bit words, and μ-law and A-law bytes as 8-bit samples, both
        of the same bytes.
    */
    class FloatWavWriter final : public juce::AudioFormatWriter
    {
    public:
        /** A writer onto the stream, which it takes over; null (the stream left to the caller)
            when the class library refuses the rate, layout or bit depth. */
        static juce::AudioFormatWriter* create (juce::OutputStream* stream, double sampleRate,
                                                const juce::AudioChannelSet& layout, int bitsPerSample,
                                                const juce::StringPairArray& metadata);
        /** The same with samples of an encoding (FileSettings::encoding): "integer" at 32 bits
            takes integers; 64 bits, "mu-law" and "A-law" (at 8 bits) take floats. Null for an
            encoding it doesn't write. */
        static juce::AudioFormatWriter* create (juce::OutputStream* stream, double sampleRate,
                                                const juce::AudioChannelSet& layout, int bitsPerSample,
                                                const juce::String& encoding, const juce::StringPairArray& metadata);
        static juce::AudioFormatWriter* create (juce::OutputStream* stream, double sampleRate, int numChannels,
                                                int bitsPerSample, const juce::StringPairArray& metadata);

        /** Whether create makes samples of this bit depth and encoding. */
        static bool writes (int bitsPerSample, const juce::String& encoding);

        ~FloatWavWriter() override;

        bool write (const int** samples, int numSamples) override;
        bool flush() override;

    private:
        /** The bytes the class library's writer puts before the data of every file it starts
            (its header and padding, without optional chunks), which this rewrites. */
        static constexpr int fixedHeaderBytes = 96;

        class HeaderCopy;
        using MakeWriter = std::function<juce::AudioFormatWriter* (juce::WavAudioFormat&, juce::OutputStream*)>;

        /** How the samples are stored: the fmt chunk's format code (1 PCM, 3 float, 6 A-law,
            7 μ-law) and bits per sample, and whether the header needs rewriting for them. */
        struct Stored
        {
            int code = 1, bits = 16;
            bool rewritten = false;
        };

        FloatWavWriter (juce::OutputStream* stream, juce::int64 headerStart, Stored stored, juce::uint32 channelMask);

        static juce::AudioFormatWriter* wrap (juce::OutputStream* stream, Stored stored, juce::uint32 channelMask,
                                              const juce::StringPairArray& metadata, const MakeWriter& make);

        bool completeHeader();
        void writeFormat (juce::uint8* at, bool extensible, juce::uint32 mask) const;

        std::unique_ptr<juce::AudioFormatWriter> inner;
        juce::int64 headerStart = 0;
        Stored stored;
        juce::uint32 channelMask = 0;       // of 64-bit floats' layout
        std::vector<std::vector<int>> words;
        std::array<juce::uint8, fixedHeaderBytes> header {};
        juce::uint64 framesWritten = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatWavWriter)
    };
}

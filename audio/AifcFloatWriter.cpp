/*
 * Streams 32-bit float audio into an AIFF-C container whose header is written twice, first with
 * sizes of zero and finally with the real ones. The constructor collects the metadata chunks once,
 * remembers where the header begins and writes it; each write() then appends interleaved
 * big-endian samples and counts their frames. The destructor seeks back and writes the header
 * again from that count. This only works because the header has the same length each time, so
 * otherChunks must not change after construction.
 */
#include "audio/AifcFloatWriter.h"

#include <cmath>
#include <cstring>

namespace varn
{
    namespace
    {
        constexpr const char* compressionName = "32-bit floating point";
        constexpr juce::uint32 aifcVersion1 = 0xA2805140;
        constexpr juce::int64 fixedHeaderBytes = 12 + 12 + 8 + 44 + 16;   // FORM, FVER, COMM, SSND's own fields

        void writeId (juce::OutputStream& out, const char* id)    { out.write (id, 4); }

        // The sample rate as the 80-bit extended float the format keeps it in.
        void writeExtended (juce::OutputStream& out, double rate)
        {
            // Stays all zero for a rate of zero or below. For 44100, frexp gives an exponent of
            // 16, so the biased value is 16398 (0x400E) and the bytes start 40 0E AC 44.
            juce::uint8 bytes[10] {};

            if (rate > 0.0)
            {
                int exponent = 0;
                const auto mantissa = std::frexp (rate, &exponent);   // rate = mantissa * 2^exponent, mantissa in [0.5, 1)
                const auto biased = (juce::uint16) (exponent + 16382);
                const auto bits = (juce::uint64) std::ldexp (mantissa, 64);
                bytes[0] = (juce::uint8) (biased >> 8);
                bytes[1] = (juce::uint8) biased;

                for (int i = 0; i < 8; ++i)
                    bytes[2 + i] = (juce::uint8) (bits >> (56 - 8 * i));
            }

            out.write (bytes, 10);
        }

        /** The chunks other than COMM and SSND that the class library's AIFF writer makes of
            the metadata (markers, comments, the instrument and its loops). */
        juce::MemoryBlock chunksOfMetadata (double rate, unsigned int channels, const juce::StringPairArray& metadata)
        {
            // The inner scope matters: the writer and its stream must be destroyed before the
            // block is read, as that is when the header is complete.
            juce::MemoryBlock header;
            {
                juce::AiffAudioFormat aiff;
                auto* stream = new juce::MemoryOutputStream (header, false);
                std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream, rate, channels, 16, metadata, 0));

                if (writer == nullptr)
                {
                    // The writer owns the stream only once it exists, so a failed creation leaves
                    // it to be deleted here.
                    delete stream;
                    return {};
                }
            }

            juce::MemoryBlock kept;
            const auto* bytes = static_cast<const char*> (header.getData());
            const auto size = (juce::int64) header.getSize();

            // Starts after the 12 bytes of FORM, size and type. A chunk of 5 bytes occupies 8 + 5
            // + 1 = 14, so what is kept always has an even length.
            for (juce::int64 at = 12; at + 8 <= size;)
            {
                const auto length = (juce::int64) juce::ByteOrder::bigEndianInt (bytes + at + 4);
                const auto whole = 8 + length + (length & 1);

                if (at + whole > size && std::memcmp (bytes + at, "SSND", 4) != 0)
                    break;

                if (std::memcmp (bytes + at, "COMM", 4) != 0 && std::memcmp (bytes + at, "SSND", 4) != 0)
                    kept.append (bytes + at, (size_t) whole);

                at += whole;
            }

            return kept;
        }
    }

    AifcFloatWriter::AifcFloatWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                      const juce::StringPairArray& metadata)
        : juce::AudioFormatWriter (stream, "AIFF file", sampleRate, numChannels, 32)
    {
        usesFloatingPointData = true;
        otherChunks = chunksOfMetadata (sampleRate, numChannels, metadata);
        headerPosition = stream->getPosition();
        failed = ! writeHeader();
    }

    AifcFloatWriter::~AifcFloatWriter()
    {
        writeHeader();
    }

    bool AifcFloatWriter::write (const int** samples, int numSamples)
    {
        if (failed || numSamples < 0)
            return false;

        const auto bytes = (size_t) numSamples * numChannels * 4;

        // The size fields have 32 bits, so a block that would take the file past them is refused
        // before any of it is written. Without other chunks, stereo stops at 536870900 frames.
        if (fixedHeaderBytes + (juce::int64) otherChunks.getSize() + (juce::int64) ((framesWritten + (juce::uint64) numSamples) * numChannels * 4)
              > (juce::int64) 0xffffffff)
        {
            failed = true;
            return false;
        }

        buffer.ensureSize (bytes, false);
        auto* out = static_cast<juce::uint8*> (buffer.getData());
        int given = 0;

        // The channel list may end early with a null pointer; the remaining channels are written
        // as silence.
        while (given < (int) numChannels && samples[given] != nullptr)
            ++given;

        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < (int) numChannels; ++c)
            {
                const float value = c < given ? reinterpret_cast<const float*> (samples[c])[i] : 0.0f;
                // Copies the bit pattern, not the number: 1.0f is 0x3F800000 and goes out as 3F 80
                // 00 00.
                juce::uint32 word;
                std::memcpy (&word, &value, 4);
                for (int b = 0; b < 4; ++b)
                    *out++ = (juce::uint8) (word >> (24 - 8 * b));
            }

        if (! output->write (buffer.getData(), bytes))
        {
            failed = true;
            // framesWritten does not yet include the failed block, so the header describes only
            // the blocks that were written in full.
            writeHeader();
            return false;
        }

        framesWritten += (juce::uint64) numSamples;
        return true;
    }

    bool AifcFloatWriter::writeHeader()
    {
        const auto end = output->getPosition();

        if (! output->setPosition (headerPosition))
            return false;

        const auto audioBytes = (juce::uint32) (framesWritten * numChannels * 4);
        auto& out = *output;
        writeId (out, "FORM");
        // Counts everything after the first 8 bytes: 100 stereo frames without other chunks give
        // 84 + 800 = 884.
        out.writeIntBigEndian ((int) (fixedHeaderBytes - 8 + (juce::int64) otherChunks.getSize() + audioBytes));
        writeId (out, "AIFC");

        writeId (out, "FVER");
        out.writeIntBigEndian (4);
        out.writeIntBigEndian ((int) aifcVersion1);

        writeId (out, "COMM");
        out.writeIntBigEndian (44);
        out.writeShortBigEndian ((short) numChannels);
        out.writeIntBigEndian ((int) framesWritten);
        out.writeShortBigEndian (32);
        writeExtended (out, sampleRate);
        writeId (out, "fl32");
        out.writeByte ((char) std::strlen (compressionName));
        out.write (compressionName, std::strlen (compressionName));   // 1 + 21 bytes: even, no pad

        if (! otherChunks.isEmpty())
            out.write (otherChunks.getData(), otherChunks.getSize());

        writeId (out, "SSND");
        out.writeIntBigEndian ((int) (8 + audioBytes));
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);

        // On the first call nothing lies beyond the header, so the stream stays where the samples
        // begin. Later calls must return to the end, or the next block would overwrite audio.
        if (end > output->getPosition() && ! output->setPosition (end))
            return false;

        return true;
    }
}

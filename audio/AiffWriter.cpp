#include "audio/AiffWriter.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace varn
{
    namespace
    {
        constexpr const char* compressionName = "32-bit floating point";
        constexpr juce::uint32 aifcVersion1 = 0xA2805140;
        constexpr juce::int64 floatHeaderBytes = 12 + 12 + 8 + 44 + 16;     // FORM, FVER, COMM, SSND's own fields
        constexpr juce::int64 integerHeaderBytes = 12 + 8 + 18 + 16;        // FORM, COMM, SSND's own fields

        void writeId (juce::OutputStream& out, const char* id)    { out.write (id, 4); }

        // The sample rate as the 80-bit extended float the format keeps it in.
        void writeExtended (juce::OutputStream& out, double rate)
        {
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

        /** A MARK chunk's entries with each name counted without the NUL that the class
            library's writer puts inside the count; null when the entries do not parse. */
        std::optional<juce::MemoryBlock> markersWithPlainNames (const char* data, size_t size)
        {
            if (size < 2)
                return {};

            juce::MemoryOutputStream out;
            const auto count = juce::ByteOrder::bigEndianShort (data);
            out.writeShortBigEndian ((short) count);
            size_t at = 2;

            for (juce::uint16 i = 0; i < count; ++i)
            {
                if (at + 7 > size)
                    return {};

                const size_t declared = (juce::uint8) data[at + 6];

                if (at + 7 + declared > size)
                    return {};

                auto length = declared;

                while (length > 0 && data[at + 7 + length - 1] == 0)
                    --length;

                // The writer cuts long names at a byte count: no half character at the end.
                while (length > 0 && ! juce::CharPointer_UTF8::isValidString (data + at + 7, (int) length))
                    --length;

                out.write (data + at, 6);
                out.writeByte ((char) length);
                out.write (data + at + 7, length);

                if ((length & 1) == 0)
                    out.writeByte (0);

                at += 7 + declared + ((declared & 1) == 0 ? 1 : 0);
            }

            return out.getMemoryBlock();
        }

        /** The chunks other than COMM and SSND that the class library's AIFF writer makes of
            the metadata (markers, comments, the instrument and its loops). */
        juce::MemoryBlock chunksOfMetadata (double rate, unsigned int channels, const juce::StringPairArray& metadata)
        {
            juce::MemoryBlock header;
            {
                juce::AiffAudioFormat aiff;
                auto* stream = new juce::MemoryOutputStream (header, false);
                std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream, rate, channels, 16, metadata, 0));

                if (writer == nullptr)
                {
                    delete stream;
                    return {};
                }
            }

            juce::MemoryOutputStream kept;
            const auto* bytes = static_cast<const char*> (header.getData());
            const auto size = (juce::int64) header.getSize();

            for (juce::int64 at = 12; at + 8 <= size;)
            {
                const auto length = (juce::int64) juce::ByteOrder::bigEndianInt (bytes + at + 4);
                const auto whole = 8 + length + (length & 1);

                if (at + whole > size && std::memcmp (bytes + at, "SSND", 4) != 0)
                    break;

                if (std::memcmp (bytes + at, "MARK", 4) == 0)
                {
                    if (const auto marks = markersWithPlainNames (bytes + at + 8, (size_t) length))
                    {
                        writeId (kept, "MARK");
                        kept.writeIntBigEndian ((int) marks->getSize());
                        kept << *marks;
                    }
                }
                else if (std::memcmp (bytes + at, "COMM", 4) != 0 && std::memcmp (bytes + at, "SSND", 4) != 0)
                {
                    kept.write (bytes + at, (size_t) whole);
                }

                at += whole;
            }

            return kept.getMemoryBlock();
        }
    }

    AiffWriter::AiffWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels, int bits,
                            const juce::StringPairArray& metadata)
        : juce::AudioFormatWriter (stream, "AIFF file", sampleRate, numChannels, (unsigned int) bits)
    {
        jassert (bits == 8 || bits == 16 || bits == 24 || bits == 32);
        usesFloatingPointData = bits == 32;
        otherChunks = chunksOfMetadata (sampleRate, numChannels, metadata);
        headerPosition = stream->getPosition();
        failed = ! writeHeader();
    }

    AiffWriter::~AiffWriter()
    {
        // The sound data's chunk is padded to an even size, its own size left odd.
        if ((audioBytes() & 1) != 0 && ! failed)
            output->writeByte (0);

        writeHeader();
    }

    juce::int64 AiffWriter::headerBytes() const
    {
        return (usesFloatingPointData ? floatHeaderBytes : integerHeaderBytes) + (juce::int64) otherChunks.getSize();
    }

    juce::uint64 AiffWriter::audioBytes() const
    {
        return framesWritten * numChannels * (bitsPerSample / 8);
    }

    bool AiffWriter::write (const int** samples, int numSamples)
    {
        if (failed || numSamples < 0)
            return false;

        const auto sampleBytes = (int) bitsPerSample / 8;
        const auto bytes = (size_t) numSamples * numChannels * (size_t) sampleBytes;

        if (headerBytes() + (juce::int64) (audioBytes() + bytes) + 1 > (juce::int64) 0xffffffff)
        {
            failed = true;
            return false;
        }

        buffer.ensureSize (bytes, false);
        auto* out = static_cast<juce::uint8*> (buffer.getData());
        int given = 0;

        while (given < (int) numChannels && samples[given] != nullptr)
            ++given;

        // Integers come at the top of 32 bits and keep their top bytes; floats come as their bits.
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < (int) numChannels; ++c)
            {
                const auto word = c < given ? (juce::uint32) samples[c][i] : 0u;

                for (int b = 0; b < sampleBytes; ++b)
                    *out++ = (juce::uint8) (word >> (24 - 8 * b));
            }

        if (! output->write (buffer.getData(), bytes))
        {
            failed = true;
            writeHeader();
            return false;
        }

        framesWritten += (juce::uint64) numSamples;
        return true;
    }

    bool AiffWriter::writeHeader()
    {
        const auto end = output->getPosition();

        if (! output->setPosition (headerPosition))
            return false;

        const auto sound = audioBytes();
        auto& out = *output;
        writeId (out, "FORM");
        out.writeIntBigEndian ((int) (headerBytes() - 8 + (juce::int64) (sound + (sound & 1))));
        writeId (out, usesFloatingPointData ? "AIFC" : "AIFF");

        if (usesFloatingPointData)
        {
            writeId (out, "FVER");
            out.writeIntBigEndian (4);
            out.writeIntBigEndian ((int) aifcVersion1);
        }

        writeId (out, "COMM");
        out.writeIntBigEndian (usesFloatingPointData ? 44 : 18);
        out.writeShortBigEndian ((short) numChannels);
        out.writeIntBigEndian ((int) framesWritten);
        out.writeShortBigEndian ((short) bitsPerSample);
        writeExtended (out, sampleRate);

        if (usesFloatingPointData)
        {
            writeId (out, "fl32");
            out.writeByte ((char) std::strlen (compressionName));
            out.write (compressionName, std::strlen (compressionName));   // 1 + 21 bytes: even, no pad
        }

        if (! otherChunks.isEmpty())
            out.write (otherChunks.getData(), otherChunks.getSize());

        writeId (out, "SSND");
        out.writeIntBigEndian ((int) (8 + sound));
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);

        if (end > output->getPosition() && ! output->setPosition (end))
            return false;

        return true;
    }
}

/*
 * Puts samples into an AIFF stream behind a header of fixed length, which is written again in
 * place once the frame count is known. The constructor picks a compression (an index into a table,
 * -1 for plain integers), has the class library's own writer make the metadata chunks in memory,
 * and writes a header that declares no frames. Blocks of samples then become big-endian bytes and
 * are appended; framesWritten grows after the stream took a block, and the header's sizes are
 * worked out from it. The destructor pads the sound data and rewrites the header. Once failed is
 * set, further blocks are refused.
 */
#include "audio/AiffWriter.h"

#include "document/G711.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace varn
{
    namespace
    {
        constexpr juce::uint32 aifcVersion1 = 0xA2805140;
        // 54 bytes, the last 16 being SSND's id, size, offset and block size. It has to match what
        // writeHeader puts out for integers, as FORM's size is worked out from it.
        constexpr juce::int64 integerHeaderBytes = 12 + 8 + 18 + 16;        // FORM, COMM, SSND's own fields

        // An AIFF-C file's compression types and their names.
        struct Compression { const char* type; const char* name; int bits; const char* encoding; };

        // The compression field holds a position in this table. A row is found by depth and
        // encoding together, which keeps the two 8-bit rows apart.
        constexpr Compression compressions[] = {
            { "fl32", "32-bit floating point", 32, "" }, { "fl64", "64-bit floating point", 64, "" },
            { "alaw", "ALaw 2:1", 8, "A-law" }, { "ulaw", "\xb5Law 2:1", 8, "mu-law" }
        };

        // A result of -1 also stands for plain integers, so an unknown pair has to be caught with
        // AiffWriter::writes: 24 bits with no encoding and 24 bits with "A-law" both give -1.
        int compressionOf (int bits, const juce::String& encoding)
        {
            for (int i = 0; i < (int) std::size (compressions); ++i)
                if (compressions[i].bits == bits && encoding == compressions[i].encoding)
                    return i;
            return -1;
        }

        // The name as a Pascal string padded to an even length.
        int nameBytes (const char* name)     { const auto n = (int) std::strlen (name) + 1; return n + (n & 1); }

        void writeId (juce::OutputStream& out, const char* id)    { out.write (id, 4); }

        // The sample rate as the 80-bit extended float the format keeps it in.
        void writeExtended (juce::OutputStream& out, double rate)
        {
            juce::uint8 bytes[10] {};

            if (rate > 0.0)
            {
                int exponent = 0;
                const auto mantissa = std::frexp (rate, &exponent);   // rate = mantissa * 2^exponent, mantissa in [0.5, 1)
                // The format biases its exponent by 16383 for a mantissa in [1, 2); this one is
                // half that, hence one less. 44100 has the exponent 16 here, which makes 16398, or
                // 0x400E.
                const auto biased = (juce::uint16) (exponent + 16382);
                // A mantissa of at least 0.5 sets the top bit, which this format stores, and one
                // below 1 keeps the product inside 64 bits. 44100 gives 0xAC44 followed by 48 zero
                // bits.
                const auto bits = (juce::uint64) std::ldexp (mantissa, 64);
                bytes[0] = (juce::uint8) (biased >> 8);
                bytes[1] = (juce::uint8) biased;

                for (int i = 0; i < 8; ++i)
                    bytes[2 + i] = (juce::uint8) (bits >> (56 - 8 * i));
            }

            out.write (bytes, 10);
        }

        /** A MARK or COMT chunk's entries (six bytes of their own, then a text with a count of
            countBytes before it) with each text counted without the NUL that the class library's
            writer puts inside the count; null when the entries do not parse. */
        std::optional<juce::MemoryBlock> entriesWithPlainTexts (const char* data, size_t size, int countBytes)
        {
            if (size < 2)
                return {};

            juce::MemoryOutputStream out;
            const auto count = juce::ByteOrder::bigEndianShort (data);
            out.writeShortBigEndian ((short) count);
            const auto head = (size_t) (6 + countBytes);
            size_t at = 2;

            for (juce::uint16 i = 0; i < count; ++i)
            {
                // Tested before the text's count is read, since an entry's fixed part may itself
                // run past the chunk.
                if (at + head > size)
                    return {};

                const size_t declared = countBytes == 1 ? (size_t) (juce::uint8) data[at + 6] : juce::ByteOrder::bigEndianShort (data + at + 6);

                if (at + head + declared > size)
                    return {};

                const auto* text = data + at + head;
                auto length = declared;

                // "Verse" stored as six bytes with its NUL goes out with a count of 5.
                while (length > 0 && text[length - 1] == 0)
                    --length;

                // The writer cuts long texts at a byte count: no half character at the end.
                while (length > 0 && ! juce::CharPointer_UTF8::isValidString (text, (int) length))
                    --length;

                out.write (data + at, 6);

                if (countBytes == 1)
                    out.writeByte ((char) length);
                else
                    out.writeShortBigEndian ((short) length);

                out.write (text, length);

                // The count and the text together take an even number of bytes.
                if (((size_t) countBytes + length) % 2 != 0)
                    out.writeByte (0);

                // Steps by the stored length, not the trimmed one, and over the source's own pad
                // byte. A marker text of 6 bytes takes 7 + 6 + 1 = 14.
                at += head + declared + ((size_t) countBytes + declared) % 2;
            }

            return out.getMemoryBlock();
        }

        /** The chunks other than COMM and SSND that the class library's AIFF writer makes of
            the metadata (markers, comments, the instrument and its loops). */
        juce::MemoryBlock chunksOfMetadata (double rate, unsigned int channels, const juce::StringPairArray& metadata)
        {
            juce::MemoryBlock header;
            {
                // The writer has to be gone before header is read, as its end is what completes
                // the block; hence the inner scope. The depth of 16 bits shapes nothing that is
                // kept.
                juce::AiffAudioFormat aiff;
                auto* stream = new juce::MemoryOutputStream (header, false);
                std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream, rate, channels, 16, metadata, 0));

                if (writer == nullptr)
                {
                    // A stream that createWriterFor refused still belongs to the caller.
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

                // SSND may declare more than the block holds, since it is passed over and not
                // copied. With another chunk, going on would read past the end.
                if (at + whole > size && std::memcmp (bytes + at, "SSND", 4) != 0)
                    break;

                if (std::memcmp (bytes + at, "MARK", 4) == 0 || std::memcmp (bytes + at, "COMT", 4) == 0)
                {
                    const bool marks = std::memcmp (bytes + at, "MARK", 4) == 0;

                    if (const auto entries = entriesWithPlainTexts (bytes + at + 8, (size_t) length, marks ? 1 : 2))
                    {
                        writeId (kept, marks ? "MARK" : "COMT");
                        // No pad byte is needed: the two-byte count, six bytes per entry, and each
                        // count and text evened out add up to an even size.
                        kept.writeIntBigEndian ((int) entries->getSize());
                        kept << *entries;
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

    bool AiffWriter::writes (int bits, const juce::String& encoding)
    {
        // 32-bit integers have to be asked for by name, because 32 bits with no encoding already
        // mean float.
        return compressionOf (bits, encoding) >= 0 || ((bits == 8 || bits == 16 || bits == 24) && encoding.isEmpty())
                || (bits == 32 && encoding == "integer");
    }

    AiffWriter::AiffWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels, int bits,
                            const juce::StringPairArray& metadata, const juce::String& encoding)
        : juce::AudioFormatWriter (stream, "AIFF file", sampleRate, numChannels, (unsigned int) bits)
    {
        jassert (writes (bits, encoding));
        compression = compressionOf (bits, encoding);
        sampleBytes = bits / 8;
        usesFloatingPointData = compression >= 0;
        // Made before the header, whose length counts these chunks. They don't change afterwards,
        // so a rewritten header ends where the first one did and leaves the samples alone.
        otherChunks = chunksOfMetadata (sampleRate, numChannels, metadata);
        headerPosition = stream->getPosition();
        failed = ! writeHeader();
    }

    AiffWriter::~AiffWriter()
    {
        // The sound data's chunk is padded to an even size, its own size left odd.
        if ((audioBytes() & 1) != 0 && ! failed)
            output->writeByte (0);

        // Done after a failure too, so that the sizes cover the blocks that went out whole. The
        // base class deletes the stream after this.
        writeHeader();
    }

    juce::int64 AiffWriter::headerBytes() const
    {
        // An AIFF-C file adds its version chunk, and its compression type and name to COMM.
        const auto compressed = compression >= 0 ? 12 + 4 + nameBytes (compressions[compression].name) : 0;
        return integerHeaderBytes + compressed + (juce::int64) otherChunks.getSize();
    }

    juce::uint64 AiffWriter::audioBytes() const
    {
        return framesWritten * numChannels * (juce::uint64) sampleBytes;
    }

    bool AiffWriter::write (const int** samples, int numSamples)
    {
        if (failed || numSamples < 0)
            return false;

        const auto bytes = (size_t) numSamples * numChannels * (size_t) sampleBytes;

        // The sizes are 32-bit fields, and the 1 leaves room for the pad byte. A block that
        // doesn't fit is refused before any of it is written.
        if (headerBytes() + (juce::int64) (audioBytes() + bytes) + 1 > (juce::int64) 0xffffffff)
        {
            failed = true;
            return false;
        }

        buffer.ensureSize (bytes, false);
        auto* out = static_cast<juce::uint8*> (buffer.getData());
        // The channel list may end early with a null pointer; the channels from there on are
        // written as zeros.
        int given = 0;

        while (given < (int) numChannels && samples[given] != nullptr)
            ++given;

        // Integers come at the top of 32 bits and keep their top bytes; floats come as their
        // bits, and become doubles or the bytes of a law.
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < (int) numChannels; ++c)
            {
                const auto word = c < given ? (juce::uint32) samples[c][i] : 0u;
                float x;
                std::memcpy (&x, &word, 4);

                if (bitsPerSample == 64)
                {
                    juce::uint64 bits;
                    const double d = x;
                    std::memcpy (&bits, &d, 8);

                    for (int b = 0; b < 8; ++b)
                        *out++ = (juce::uint8) (bits >> (56 - 8 * b));
                }
                else if (compression >= 0 && sampleBytes == 1)
                {
                    *out++ = compressions[compression].encoding == juce::String ("A-law") ? G711::aLawOf (x) : G711::muLawOf (x);
                }
                else
                {
                    // At 16 bits the word 0x12345678 gives 0x12 and 0x34, cut off without
                    // rounding. At 32 bits all four bytes go out, for floats and integers alike.
                    for (int b = 0; b < sampleBytes; ++b)
                        *out++ = (juce::uint8) (word >> (24 - 8 * b));
                }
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
        // In the constructor this is the header's own start, later the end of the samples.
        const auto end = output->getPosition();

        if (! output->setPosition (headerPosition))
            return false;

        const auto sound = audioBytes();
        auto& out = *output;
        writeId (out, "FORM");
        // FORM's size leaves out its own id and size, 8 bytes, but counts the sound data's pad
        // byte, which SSND's size doesn't.
        out.writeIntBigEndian ((int) (headerBytes() - 8 + (juce::int64) (sound + (sound & 1))));
        const auto* type = compression >= 0 ? &compressions[compression] : nullptr;
        writeId (out, type != nullptr ? "AIFC" : "AIFF");

        if (type != nullptr)
        {
            writeId (out, "FVER");
            out.writeIntBigEndian (4);
            out.writeIntBigEndian ((int) aifcVersion1);
        }

        writeId (out, "COMM");
        out.writeIntBigEndian (type != nullptr ? 18 + 4 + nameBytes (type->name) : 18);
        out.writeShortBigEndian ((short) numChannels);
        out.writeIntBigEndian ((int) framesWritten);
        out.writeShortBigEndian ((short) bitsPerSample);
        writeExtended (out, sampleRate);

        if (type != nullptr)
        {
            const auto length = std::strlen (type->name);
            writeId (out, type->type);
            out.writeByte ((char) length);
            out.write (type->name, length);

            // The same rule as in nameBytes: "ALaw 2:1" is 8 letters and a count byte, 9 in all,
            // so one zero follows.
            if (((length + 1) & 1) != 0)
                out.writeByte (0);
        }

        if (! otherChunks.isEmpty())
            out.write (otherChunks.getData(), otherChunks.getSize());

        writeId (out, "SSND");
        out.writeIntBigEndian ((int) (8 + sound));
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);

        // On the first call the header has already moved the position past end, and staying there
        // puts the samples after it. Later calls go back to where the samples stopped.
        if (end > output->getPosition() && ! output->setPosition (end))
            return false;

        return true;
    }
}

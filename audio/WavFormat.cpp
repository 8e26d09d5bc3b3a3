#include "audio/WavFormat.h"

#include "audio/HeaderScreen.h"

#include "document/XmlParser.h"
#include "document/FloatWavWriter.h"

namespace varn
{
    namespace
    {
        constexpr char bw64[] = { 'B', 'W', '6', '4' };
        constexpr char rf64[] = { 'R', 'F', '6', '4' };

        // Shows the first four bytes of a BW64 file as "RF64", the form the reader knows.
        void patchMagic (void* dest, juce::int64 position, int bytesRead)
        {
            for (int i = 0; i < bytesRead; ++i)
            {
                const auto at = position + i;

                if (at >= 4)
                    break;

                auto* p = static_cast<char*> (dest) + i;

                if (*p == bw64[at])
                    *p = rf64[at];
            }
        }

        bool startsWithBw64 (juce::InputStream& in)
        {
            const auto start = in.getPosition();
            char magic[4] = {};
            const bool is = in.read (magic, 4) == 4 && std::memcmp (magic, bw64, 4) == 0;
            in.setPosition (start);
            return is;
        }

        constexpr juce::uint32 maxScreenedChunkBytes = 4194304;

        // Whether the iXML or axml chunk whose size field starts at the stream's position holds
        // text the class library's XML parser must not see.
        bool holdsUnsafeXml (juce::InputStream& in)
        {
            juce::uint8 sizeBytes[4];

            if (in.read (sizeBytes, 4) != 4)
                return false;

            const auto size = juce::ByteOrder::littleEndianInt (sizeBytes);

            if (size > maxScreenedChunkBytes)
                return true;

            juce::HeapBlock<char> text (size + 1, true);
            const int got = in.read (text.get(), (int) size);

            if (got <= 0)
                return false;

            // The reader takes the text up to its first NUL; padding after it is harmless.
            const auto* end = std::find (text.get(), text.get() + got, '\0');
            return end != text.get() && ! XmlParser::isSafeForClassLibrary (text.get(), (size_t) (end - text.get()));
        }

        // A sampler's loops are a handful; the class library makes six metadata entries of each.
        constexpr juce::uint32 maxSampleLoops = 1024;

        /** Holds the little-endian count at `at` to the 24-byte entries that the bytes read after
            `headerBytes` hold, and to `most`. */
        void holdCount (void* dest, int at, int bytesRead, int headerBytes, juce::uint32 most)
        {
            if (bytesRead < at + 4)
                return;

            auto* field = static_cast<juce::uint8*> (dest) + at;
            const auto held = juce::jmin (juce::ByteOrder::littleEndianInt (field),
                                          (juce::uint32) juce::jmax (0, bytesRead - headerBytes) / 24, most);

            for (int i = 0; i < 4; ++i)
                field[i] = (juce::uint8) (held >> (8 * i));
        }

        /** Holds the little-endian chunk size that `dest` holds to `most`. */
        void holdSize (void* dest, juce::int64 most)
        {
            auto* field = static_cast<juce::uint8*> (dest);
            const auto held = (juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) juce::ByteOrder::littleEndianInt (field), most);

            for (int i = 0; i < 4; ++i)
                field[i] = (juce::uint8) (held >> (8 * i));
        }

        /** Where the data of the last "smpl" and "cue " chunks begin, for the read that takes them,
            and where the size of the last chunk that the reader allocates whole lies. */
        struct ChunkWatch
        {
            juce::int64 sampleLoopsAt = -1, cuePointsAt = -1, allocatedSizeAt = -1, broadcastAt = -1;
        };

        /** The texts of a broadcast chunk ("bext") read whole, made valid UTF-8: its fixed fields
            (description, originator, its reference, date and time), then the coding history
            after the binary ones. */
        void makeBroadcastTextsValid (void* dest, int bytesRead)
        {
            auto* chunk = static_cast<char*> (dest);
            int at = 0;
            for (const int length : { 256, 32, 32, 10, 8 })
            {
                makeValidText (chunk + at, juce::jmin (length, bytesRead - at));
                at += length;
            }
            constexpr int codingHistory = 602;
            makeValidText (chunk + codingHistory, bytesRead - codingHistory);
        }

        // The chunks whose declared size the class library's reader allocates before reading.
        bool isAllocatedWhole (const char* id)
        {
            for (const auto* name : { "smpl", "cue ", "bext", "inst", "INST" })
                if (std::memcmp (id, name, 4) == 0)
                    return true;
            return false;
        }

        /*  What the class library's WAV reader is shown of the header: a BW64 magic as "RF64",
            an iXML or axml chunk whose text fails the XML screen under another name, so that the
            reader skips it instead of parsing it, and loop and cue counts held to what the bytes
            read of their chunks hold (the reader trusts the declared size, and a few bytes could
            make it list hundreds of thousands of loops), and the sizes of the chunks it allocates
            whole held to what the file holds after them (a few bytes could make it ask for four
            gigabytes). Chunk ids are the only 4-byte reads of a
            header walk that can spell these names; sample data is never touched, because
            screening stops once the reader has been made. `peek` reads the chunk at a position
            without disturbing the reader's stream. */
        template <typename Peek>
        void screenHeaderRead (void* dest, juce::int64 position, int bytesRead, juce::int64 totalLength,
                               ChunkWatch& watch, Peek&& peek)
        {
            if (bytesRead > 0 && position < 4)
                patchMagic (dest, position, bytesRead);

            if (position == watch.allocatedSizeAt && bytesRead == 4 && totalLength >= 0)
                holdSize (dest, juce::jmax ((juce::int64) 0, totalLength - (position + 4)));

            if (position == watch.sampleLoopsAt)
                holdCount (dest, 28, bytesRead, 36, maxSampleLoops);   // after nine fields, loops of 24 bytes

            if (position == watch.cuePointsAt)
                holdCount (dest, 0, bytesRead, 4, std::numeric_limits<juce::uint32>::max());   // points of 24 bytes

            if (position == watch.broadcastAt && bytesRead > 4)
                makeBroadcastTextsValid (dest, bytesRead);

            auto* id = static_cast<char*> (dest);

            if (bytesRead != 4)
                return;

            if (isAllocatedWhole (id))
                watch.allocatedSizeAt = position + 4;

            if (std::memcmp (id, "bext", 4) == 0)
                watch.broadcastAt = position + 8;
            else if (std::memcmp (id, "smpl", 4) == 0)
                watch.sampleLoopsAt = position + 8;
            else if (std::memcmp (id, "cue ", 4) == 0)
                watch.cuePointsAt = position + 8;
            else if ((std::memcmp (id, "iXML", 4) == 0 || std::memcmp (id, "axml", 4) == 0) && peek (position + 4))
                std::memcpy (id, "junk", 4);
        }

        class Bw64Stream final : public juce::InputStream
        {
        public:
            explicit Bw64Stream (juce::InputStream* sourceToUse) : source (sourceToUse) {}

            juce::InputStream* releaseSource() noexcept     { return source.release(); }
            void headerRead() noexcept                      { screening = false; }

            juce::int64 getTotalLength() override   { return source->getTotalLength(); }
            bool isExhausted() override             { return source->isExhausted(); }
            juce::int64 getPosition() override      { return source->getPosition(); }
            bool setPosition (juce::int64 p) override { return source->setPosition (p); }

            int read (void* dest, int numBytes) override
            {
                const auto position = source->getPosition();
                const int got = source->read (dest, numBytes);

                if (screening)
                {
                    screenHeaderRead (dest, position, got, source->getTotalLength(), watch, [this] (juce::int64 sizeField)
                    {
                        const auto resume = source->getPosition();
                        const bool unsafe = source->setPosition (sizeField) && holdsUnsafeXml (*source);
                        source->setPosition (resume);
                        return unsafe;
                    });
                }

                return got;
            }

        private:
            std::unique_ptr<juce::InputStream> source;
            bool screening = true;
            ChunkWatch watch;
        };

        // The stream that a mapped reader reads its header from (and nothing else).
        class Bw64FileStream final : public juce::FileInputStream
        {
        public:
            using juce::FileInputStream::FileInputStream;

            int read (void* dest, int numBytes) override
            {
                const auto position = getPosition();
                const int got = juce::FileInputStream::read (dest, numBytes);

                screenHeaderRead (dest, position, got, getTotalLength(), watch, [this] (juce::int64 sizeField)
                {
                    juce::FileInputStream peek (getFile());
                    return peek.openedOk() && peek.setPosition (sizeField) && holdsUnsafeXml (peek);
                });

                return got;
            }

        private:
            ChunkWatch watch;
        };
    }

    juce::AudioFormatReader* WavFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
    {
        return openThroughHeaderScreen<Bw64Stream> (source, deleteStreamIfOpeningFails, [this] (juce::InputStream* stream)
        {
            return juce::WavAudioFormat::createReaderFor (stream, false);
        });
    }

    juce::AudioFormatWriter* WavFormat::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                         const juce::AudioChannelSet& layout, int bitsPerSample,
                                                         const juce::StringPairArray& metadata, int)
    {
        return FloatWavWriter::create (stream, sampleRate, layout, bitsPerSample, metadata);
    }

    juce::AudioFormatWriter* WavFormat::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                         const juce::AudioChannelSet& layout, int bitsPerSample,
                                                         const juce::String& encoding, const juce::StringPairArray& metadata)
    {
        return FloatWavWriter::create (stream, sampleRate, layout, bitsPerSample, encoding, metadata);
    }

    juce::MemoryMappedAudioFormatReader* WavFormat::createMemoryMappedReader (const juce::File& file)
    {
        return createMemoryMappedReader (file.createInputStream().release());
    }

    juce::MemoryMappedAudioFormatReader* WavFormat::createMemoryMappedReader (juce::FileInputStream* stream)
    {
        if (stream == nullptr)
            return nullptr;

        const auto file = stream->getFile();
        delete stream;
        return juce::WavAudioFormat::createMemoryMappedReader (new Bw64FileStream (file));
    }
}

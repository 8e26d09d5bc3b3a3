/*
 * Lets the class library's AIFF reader parse headers through a stream that substitutes corrected
 * bytes as they are read, leaving the file itself unchanged. screenHeader() walks the chunks once
 * before the reader starts and collects patches; applyPatches() then lays them over every read
 * that overlaps them. Ordinary readers get a wrapper around the caller's stream, mapped readers a
 * file stream that screens itself. Writing needs no screening: the arguments are checked and
 * passed to AiffWriter.
 */
#include "audio/AiffFormat.h"
#include "audio/AiffWriter.h"

#include "audio/HeaderScreen.h"

#include <vector>

namespace varn
{
    namespace
    {
        // Bounds the memory one chunk can take here. Entries beyond it are dropped from the
        // chunk's count, since only those within the held bytes are counted.
        constexpr juce::int64 maxScreenedChunkBytes = 16777216;

        // Bytes that stand in for the stream's own, starting at an absolute stream position and as
        // long as the vector.
        struct Patch
        {
            juce::int64 position;
            std::vector<char> bytes;
            bool once = false;      // for the first read that takes it only
        };

        using Patches = std::vector<Patch>;

        // MARK: count, then per marker id (2), position (4) and a padded Pascal string.
        // COMT: count, then per comment time (4), marker (2), length (2) and padded text.
        void screenEntries (std::vector<char>& chunk, bool comments)
        {
            if (chunk.size() < 2)
                return;

            const auto declared = juce::ByteOrder::bigEndianShort (chunk.data());
            const auto size = chunk.size();
            size_t at = 2;
            juce::uint16 fitted = 0;

            for (; fitted < declared; ++fitted)
            {
                // The fixed part before the text: 4 + 2 + 2 for a comment, 2 + 4 + 1 for a marker,
                // whose last byte is the length of its string.
                size_t header = comments ? 8 : 7;

                if (at + header > size)
                    break;

                const size_t length = comments ? juce::ByteOrder::bigEndianShort (chunk.data() + at + 6)
                                               : (juce::uint8) chunk[at + 6];
                // A comment's text is padded to even by itself, but a marker's string is padded
                // together with its length byte. So 5 characters take 6 bytes in a comment and 5
                // in a marker, while 4 take 4 and 5.
                const size_t padded = comments ? length + (length & 1) : length + ((length & 1) == 0 ? 1 : 0);

                if (at + header + padded > size)
                    break;

                // The walk advances by the length read before this call, so the text has to be
                // mended within its own bytes.
                makeValidText (chunk.data() + at + header, (int) length);
                at += header + padded;
            }

            // The count is lowered to the entries that fit whole: 10 declared with room for 3
            // becomes 3, so the reader does not go looking for the rest. It is never raised.
            chunk[0] = (char) (fitted >> 8);
            chunk[1] = (char) (fitted & 0xff);
        }

        // The patches of the header of the FORM container at the stream's position, which it
        // leaves where it was.
        Patches screenHeader (juce::InputStream& in)
        {
            Patches patches;
            const auto start = in.getPosition();
            const auto fileLength = in.getTotalLength();
            char header[12];

            if (in.read (header, 12) == 12 && std::memcmp (header, "FORM", 4) == 0
                 && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0))
            {
                // The container's size field leaves out its first 8 bytes. A size larger than the
                // file is cut to the file's length.
                const auto end = juce::jmin (fileLength, start + 8 + (juce::int64) juce::ByteOrder::bigEndianInt (header + 4));
                auto position = start + 12;

                // As the reader walks: a chunk whose header starts before the end is read, even
                // when the header itself runs past it.
                while (position < end && in.setPosition (position))
                {
                    char chunkHeader[8];

                    if (in.read (chunkHeader, 8) != 8)
                        break;

                    // The reader's own walk: a chunk ends at its size, rounded up to even.
                    const auto chunkEnd = position + 8 + (juce::int64) juce::ByteOrder::bigEndianInt (chunkHeader + 4);
                    const bool marks = std::memcmp (chunkHeader, "MARK", 4) == 0;

                    if (marks || std::memcmp (chunkHeader, "COMT", 4) == 0)
                    {
                        // The body is held only as far as the chunk, the file and the limit all
                        // reach: 1000 bytes declared with 300 left in the file gives 300.
                        const auto held = juce::jmin (chunkEnd, fileLength, position + 8 + maxScreenedChunkBytes) - (position + 8);
                        Patch patch { position + 8, std::vector<char> ((size_t) juce::jmax ((juce::int64) 0, held)) };
                        // A short or failed read shrinks the patch to what arrived, so no made-up
                        // zeros are parsed as entries or laid over the stream.
                        if (! patch.bytes.empty())
                            patch.bytes.resize ((size_t) juce::jmax (0, in.read (patch.bytes.data(), (int) patch.bytes.size())));

                        if (patch.bytes.size() < 2)
                        {
                            // The reader takes its count from the two bytes after the chunk
                            // anyway, which may be the next chunk's id: a count of none, once.
                            patch.bytes.assign (2, 0);
                            patch.once = true;
                        }
                        else
                        {
                            screenEntries (patch.bytes, ! marks);
                        }

                        patches.push_back (std::move (patch));
                    }
                    else if (std::memcmp (chunkHeader, "INST", 4) == 0 && chunkEnd > fileLength)
                    {
                        // The reader allocates an instrument chunk whole, at the size it declares:
                        // one that runs past the end of the file is skipped as an unknown chunk.
                        patches.push_back ({ position, { 'j', 'u', 'n', 'k' } });
                    }

                    const auto next = chunkEnd + (chunkEnd & 1);

                    // The walk must move forward on every pass, or it would not end.
                    if (next <= position)
                        break;

                    position = next;
                }
            }

            // The reader expects to find the container where the caller left the stream.
            in.setPosition (start);
            return patches;
        }

        // Corrects a buffer just filled from the given position, copying only the overlap with
        // each patch. A read of 4 bytes at 100 against a patch starting at 102 has its last 2
        // replaced. When nothing was read, or the read failed, no range overlaps and dest is left
        // alone.
        void applyPatches (Patches& patches, void* dest, juce::int64 position, int bytesRead)
        {
            for (auto& patch : patches)
            {
                const auto from = juce::jmax (position, patch.position);
                const auto to = juce::jmin (position + bytesRead, patch.position + (juce::int64) patch.bytes.size());

                if (from < to)
                {
                    std::memcpy (static_cast<char*> (dest) + (from - position), patch.bytes.data() + (from - patch.position),
                                 (size_t) (to - from));

                    // An emptied patch overlaps nothing, so when the reader comes to these bytes
                    // again as the next chunk's id it gets the real ones.
                    if (patch.once)
                        patch.bytes.clear();
                }
            }
        }

        // Owns the source and forwards to it, patching what read() returns. Positions are the
        // source's own, which is what the patches are measured in.
        class ScreenedStream final : public juce::InputStream
        {
        public:
            explicit ScreenedStream (juce::InputStream* sourceToUse) : source (sourceToUse), patches (screenHeader (*source)) {}

            // Lets the source outlive the wrapper. The other methods have nothing to forward to
            // afterwards, so this has to be the last use.
            juce::InputStream* releaseSource() noexcept     { return source.release(); }
            // From here on reads pass through unaltered, without a patch lookup.
            void headerRead() noexcept                      { patches.clear(); }

            juce::int64 getTotalLength() override       { return source->getTotalLength(); }
            bool isExhausted() override                 { return source->isExhausted(); }
            juce::int64 getPosition() override          { return source->getPosition(); }
            bool setPosition (juce::int64 p) override   { return source->setPosition (p); }

            int read (void* dest, int numBytes) override
            {
                // Taken before the read, which moves the position on.
                const auto position = source->getPosition();
                const int got = source->read (dest, numBytes);
                applyPatches (patches, dest, position, got);
                return got;
            }

        private:
            // Must stay declared before patches: members are initialised in this order, and
            // screenHeader() reads through the source.
            std::unique_ptr<juce::InputStream> source;
            Patches patches;
        };

        // The stream that a mapped reader reads its header from (and nothing else).
        class ScreenedFileStream final : public juce::FileInputStream
        {
        public:
            explicit ScreenedFileStream (const juce::File& file) : juce::FileInputStream (file)
            {
                if (openedOk())
                {
                    // A second stream does the walk, so this one is still at the start of the file
                    // when the reader takes it.
                    juce::FileInputStream plain (file);
                    patches = screenHeader (plain);
                }
            }

            int read (void* dest, int numBytes) override
            {
                const auto position = getPosition();
                const int got = juce::FileInputStream::read (dest, numBytes);
                applyPatches (patches, dest, position, got);
                return got;
            }

        private:
            Patches patches;
        };
    }

    juce::AudioFormatReader* AiffFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
    {
        return openThroughHeaderScreen<ScreenedStream> (source, deleteStreamIfOpeningFails, [this] (juce::InputStream* stream)
        {
            // The false keeps the library from deleting the wrapper on failure; the caller's
            // choice about its own stream goes to the helper instead.
            return juce::AiffAudioFormat::createReaderFor (stream, false);
        });
    }

    juce::MemoryMappedAudioFormatReader* AiffFormat::createMemoryMappedReader (const juce::File& file)
    {
        // A file that cannot be opened gives a null stream, which the overload below turns into a
        // null reader.
        return createMemoryMappedReader (file.createInputStream().release());
    }

    juce::MemoryMappedAudioFormatReader* AiffFormat::createMemoryMappedReader (juce::FileInputStream* stream)
    {
        if (stream == nullptr)
            return nullptr;

        // The caller's stream serves only to name the file. The name is copied out before the
        // stream is deleted, and the caller must not use the stream again.
        const auto file = stream->getFile();
        delete stream;
        return juce::AiffAudioFormat::createMemoryMappedReader (new ScreenedFileStream (file));
    }

    juce::AudioFormatWriter* AiffFormat::createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                                          int bitsPerSample, const juce::StringPairArray& metadata, int)
    {
        // Checked before the writer is made, so a null result leaves the stream with the caller.
        // The unnamed last argument, the quality index, has no effect.
        if (stream == nullptr || numChannels == 0 || numChannels > 1024 || sampleRate <= 0.0
             || ! getPossibleBitDepths().contains (bitsPerSample))
            return nullptr;

        return new AiffWriter (stream, sampleRate, numChannels, bitsPerSample, metadata);
    }

    juce::AudioFormatWriter* AiffFormat::createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                                          int bitsPerSample, const juce::String& encoding,
                                                          const juce::StringPairArray& metadata)
    {
        // Here AiffWriter judges bit depth and encoding as a pair, in place of the list of
        // possible depths used above.
        if (stream == nullptr || numChannels == 0 || numChannels > 1024 || sampleRate <= 0.0
             || ! AiffWriter::writes (bitsPerSample, encoding))
            return nullptr;

        return new AiffWriter (stream, sampleRate, numChannels, bitsPerSample, metadata, encoding);
    }
}

/*
 * Reads headerless PCM files whose format is kept in a resource fork. `createReader` fetches the
 * fork as one block; `parseResourceFork` unwraps it if it sits in an AppleDouble file, then
 * follows type list, references, names and data to collect the named strings. The reader takes the
 * data fork as plain interleaved frames and relies on the limits checked during parsing, since it
 * divides by the frame size.
 */
#include "audio/SoundDesigner2.h"
#include "document/TextFromBytes.h"

#include <map>
#include <vector>

namespace varn::SoundDesigner2
{
    namespace
    {
        // A view of big-endian data that owns nothing, so the block it points into must outlive
        // it. The number readers check no bounds: callers ask `has` first.
        struct Bytes
        {
            const juce::uint8* data;
            size_t size;

            bool has (size_t offset, size_t count) const noexcept
            {
                // `offset` is tested first, so `size - offset` cannot wrap and no sum can
                // overflow.
                return offset <= size && count <= size - offset;
            }

            juce::uint32 u32 (size_t at) const noexcept
            {
                return ((juce::uint32) data[at] << 24) | ((juce::uint32) data[at + 1] << 16)
                     | ((juce::uint32) data[at + 2] << 8) | (juce::uint32) data[at + 3];
            }

            juce::uint32 u24 (size_t at) const noexcept
            {
                return ((juce::uint32) data[at] << 16) | ((juce::uint32) data[at + 1] << 8) | (juce::uint32) data[at + 2];
            }

            juce::uint16 u16 (size_t at) const noexcept
            {
                return (juce::uint16) (((unsigned) data[at] << 8) | (unsigned) data[at + 1]);
            }

            juce::String text (size_t at, size_t length) const
            {
                return textFromBytes (reinterpret_cast<const char*> (data + at), (int) length);
            }
        };

        constexpr juce::uint32 appleDoubleMagic = 0x00051607u;

        // The resource fork inside an AppleDouble file, or the block itself.
        Bytes resourceForkOf (const juce::MemoryBlock& block)
        {
            const Bytes all { static_cast<const juce::uint8*> (block.getData()), block.getSize() };

            if (all.size < 26 || all.u32 (0) != appleDoubleMagic)
                return all;

            const int entries = all.u16 (24);

            for (int i = 0; i < entries; ++i)
            {
                // Entries of 12 bytes (id, offset, length) follow the 26-byte header, so the
                // second starts at 38.
                const size_t at = 26 + (size_t) i * 12;

                if (! all.has (at, 12))
                    break;

                const auto offset = all.u32 (at + 4), length = all.u32 (at + 8);

                // Id 2 is the resource fork; an entry that reaches outside the block is passed
                // over.
                if (all.u32 (at) == 2 && all.has (offset, length))
                    return { all.data + offset, length };
            }

            // Size 0 makes `parseResourceFork` refuse an AppleDouble file without a usable fork,
            // instead of reading its header as one.
            return { all.data, 0 };
        }

        class Reader final : public juce::AudioFormatReader
        {
        public:
            // The base class takes ownership of `in` and deletes it.
            Reader (juce::InputStream* in, const Format& formatToUse)
                : juce::AudioFormatReader (in, "Sound Designer II file"), format (formatToUse)
            {
                sampleRate = format.sampleRate;
                numChannels = (unsigned int) format.numChannels;
                bitsPerSample = (unsigned int) format.bytesPerSample * 8;
                usesFloatingPointData = false;
                // Bytes after the last whole frame are left out: 4003 bytes of 16-bit stereo make
                // 1000 frames.
                lengthInSamples = in->getTotalLength() / (format.bytesPerSample * format.numChannels);
            }

            bool readSamples (int* const* dest, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                if (startSampleInFile + numSamples > lengthInSamples)
                {
                    // The whole request is zeroed before it is shortened, so what lies past the
                    // end stays silent. With 1000 frames, a request for 300 at 900 clears 300 and
                    // goes on with 100.
                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                            juce::zeromem (dest[c] + startOffsetInDestBuffer, (size_t) numSamples * sizeof (int));

                    numSamples = (int) juce::jmax ((juce::int64) 0, lengthInSamples - startSampleInFile);
                }

                if (numSamples <= 0)
                    return true;

                const int frameBytes = format.bytesPerSample * format.numChannels;
                buffer.ensureSize ((size_t) numSamples * (size_t) frameBytes);

                if (! input->setPosition (startSampleInFile * frameBytes))
                    return false;

                const int got = juce::jmax (0, input->read (buffer.getData(), numSamples * frameBytes));
                // A frame only partly read is dropped and becomes 0 like the missing ones.
                const int framesRead = got / frameBytes;
                const auto* bytes = static_cast<const juce::uint8*> (buffer.getData());

                for (int c = 0; c < numDestChannels; ++c)
                {
                    if (dest[c] == nullptr)
                        continue;

                    auto* out = dest[c] + startOffsetInDestBuffer;

                    for (int i = 0; i < numSamples; ++i)
                    {
                        if (i >= framesRead || c >= format.numChannels)
                        {
                            out[i] = 0;
                            continue;
                        }

                        const auto* s = bytes + (size_t) i * (size_t) frameBytes + (size_t) (c * format.bytesPerSample);
                        // Samples go to the top of the 32 bits, as the base class expects of
                        // integer data of any width: 16-bit 0x1234 becomes 0x12340000. Building
                        // them unsigned keeps the sign bit out of the shifts.
                        juce::uint32 v = (juce::uint32) s[0] << 24;

                        if (format.bytesPerSample > 1) v |= (juce::uint32) s[1] << 16;
                        if (format.bytesPerSample > 2) v |= (juce::uint32) s[2] << 8;
                        if (format.bytesPerSample > 3) v |= (juce::uint32) s[3];

                        out[i] = (int) v;
                    }
                }

                return true;
            }

        private:
            const Format format;
            juce::MemoryBlock buffer;
        };
    }

    juce::MemoryBlock readResourceFork (const juce::File& file)
    {
        juce::MemoryBlock block;

        // Linux has no named forks; the path form is still tried, for file systems that serve one.
        const juce::File named (file.getFullPathName() + "/..namedfork/rsrc");

        if (named.existsAsFile() && named.loadFileAsData (block) && block.getSize() > 0)
            return block;

        // Loading adds to a block, so whatever a failed read of the named fork left is dropped
        // first.
        block.reset();
        const auto companion = file.getSiblingFile ("._" + file.getFileName());

        if (companion.existsAsFile())
            companion.loadFileAsData (block);

        return block;
    }

    std::optional<Format> parseResourceFork (const juce::MemoryBlock& block)
    {
        const auto fork = resourceForkOf (block);

        // The fork's header takes 16 bytes; a missing fork arrives as an empty block and ends
        // here.
        if (fork.size < 16)
            return {};

        const size_t dataOffset = fork.u32 (0);
        const size_t map = fork.u32 (4);

        // The map's fixed part, up to and including the type count, takes 30 bytes, so both
        // offsets read next lie inside the block.
        if (! fork.has (map, 30))
            return {};

        const size_t types = map + fork.u16 (map + 24);
        const size_t names = map + fork.u16 (map + 26);

        if (! fork.has (types, 2))
            return {};

        std::map<juce::String, juce::String> strings;
        // Counts are stored less one. A stored 0xffff gives 65536 here, and the bounds test in the
        // loop ends it early.
        const int numTypes = fork.u16 (types) + 1;

        for (int t = 0; t < numTypes; ++t)
        {
            const size_t entry = types + 2 + (size_t) t * 8;

            if (! fork.has (entry, 8))
                break;

            if (std::memcmp (fork.data + entry, "STR ", 4) != 0)
                continue;

            const int count = fork.u16 (entry + 4) + 1;
            // Reference lists are placed relative to the type list, not to the map.
            const size_t references = types + fork.u16 (entry + 6);

            for (int r = 0; r < count; ++r)
            {
                const size_t ref = references + (size_t) r * 12;

                if (! fork.has (ref, 12))
                    break;

                // -1 marks a resource without a name, which could match none of the keys.
                const auto nameOffset = (juce::int16) fork.u16 (ref + 2);

                if (nameOffset == -1)
                    continue;

                const size_t name = names + (size_t) (juce::uint16) nameOffset;

                // A name is a length byte followed by its characters, and both must fit.
                if (! fork.has (name, 1) || ! fork.has (name + 1, fork.data[name]))
                    continue;

                // The 24-bit offset counts from the data area. A resource starts with a 4-byte
                // length, so the string's own length byte is at 4 and its text at 5: "44100" is
                // stored as 00 00 00 06 05 and the five characters.
                const size_t data = dataOffset + fork.u24 (ref + 5);

                if (! fork.has (data, 5) || ! fork.has (data + 5, fork.data[data + 4]))
                    continue;

                // Of two resources with the same name, the later one wins.
                strings[fork.text (name + 1, fork.data[name])] = fork.text (data + 5, fork.data[data + 4]);
            }
        }

        for (auto key : { "sample-size", "channels", "sample-rate" })
            if (strings.find (key) == strings.end())
                return {};

        Format format;
        format.bytesPerSample = strings["sample-size"].getIntValue();
        format.numChannels = strings["channels"].getIntValue();
        format.sampleRate = strings["sample-rate"].getDoubleValue();

        // Text that is no number parses as 0 and fails here. The rate test is a negated range so
        // that NaN fails too.
        if (format.bytesPerSample < 1 || format.bytesPerSample > 4 || format.numChannels < 1 || format.numChannels > 64
             || ! (format.sampleRate >= 1000.0 && format.sampleRate <= 1000000.0))
            return {};

        return format;
    }

    std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
    {
        const auto format = parseResourceFork (readResourceFork (file));

        if (! format)
            return {};

        auto stream = file.createInputStream();

        if (stream == nullptr)
            return {};

        return std::make_unique<Reader> (stream.release(), *format);
    }
}

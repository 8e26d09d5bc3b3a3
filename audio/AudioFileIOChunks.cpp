/*
 * Handles the WAVE and AIFF chunks that the class library ignores or changes. Reading starts with
 * readContainer, which takes the 12-byte header and leaves the stream at the first chunk.
 * walkChunks goes on from there and hands each chunk to a visitor, so the two must run in that
 * order on one stream. The readers built on them collect raw chunks, metadata pairs or the iXML
 * text. On the way out, infoListChunk builds a LIST chunk from the metadata, and
 * writeBroadcastFields patches a file that has already been written.
 */
#include "audio/AudioFileIO.h"
#include "audio/AiffFormat.h"
#include "audio/FileTags.h"
#include "audio/WavFormat.h"
#include "document/XmlParser.h"
#include "document/TextFromBytes.h"

namespace varn
{
    namespace
    {
        // Sizes come from the file itself, so they are checked against these limits before a
        // buffer is made. All three lie far below 2^31, which also keeps the casts of sizes to int
        // exact.
        constexpr juce::int64 maxChunkBytes = 16777216;
        constexpr juce::int64 maxKeptBytes = 67108864;
        constexpr juce::int64 maxIXMLBytes = 4194304;

        // The broadcast chunk's fields after its texts: the version, then the UMID, the
        // loudness values and the reserved bytes, up to the coding history. The class
        // library's reader and writer know none of them.
        constexpr int broadcastVersionAt = 346, broadcastTextAt = 602;
        // These keys carry the broadcast fields from readInfoList to writeBroadcastFields through
        // the metadata. The binary part is 602 - 346 - 2 = 254 bytes, stored as 508 hex digits.
        constexpr const char* broadcastVersionKey = "bwav version";
        constexpr const char* broadcastFieldsKey = "bwav binary fields";

        // Takes exactly four bytes and needs no terminator. An empty result means the bytes are no
        // chunk id. Spaces count as printable, so "fmt " keeps its trailing space and has to be
        // compared with it.
        juce::String printable (const char* bytes)
        {
            for (int i = 0; i < 4; ++i)
                if ((juce::uint8) bytes[i] < 32 || (juce::uint8) bytes[i] > 126)
                    return {};

            return juce::String (bytes, 4);
        }

        // The lists are static, so a caller may hold the reference. They are matched with case,
        // which is why "ID3 " and "id3 " both stand in the WAVE list.
        const juce::StringArray& keptChunksOf (const juce::String& container)
        {
            // iXML and axml go back as they were: the class library reads a few fields of them
            // and would write others in their place.
            static const juce::StringArray wave { "cart", "SMED", "ID3 ", "id3 ", "DISP", "umid", "iXML", "axml", "_PMX" };
            static const juce::StringArray aiff { "basc", "trns", "cate", "MIDI", "AESD", "JayD", "SMED", "APPL",
                                                  "NAME", "AUTH", "(c) ", "ANNO", "ID3 " };
            static const juce::StringArray none;
            return container == "WAVE" ? wave : container == "AIFF" ? aiff : none;
        }
    }

    namespace
    {
        /** The kind of container a file's first 12 bytes declare. */
        struct Container
        {
            juce::String kind;          // "WAVE", "AIFF" or empty
            bool sixtyFour = false;     // RF64 or BW64: sizes of 0xFFFFFFFF are the ds64 chunk's
        };

        // Expects the stream at its start and leaves it at byte 12, where walkChunks begins. Bytes
        // 4 to 7, the size of the whole form, are not looked at, so a wrong total there doesn't
        // matter.
        Container readContainer (juce::InputStream& in)
        {
            char header[12];

            if (in.read (header, 12) != 12)
                return {};

            const auto riff = printable (header), kind = printable (header + 8);

            if (kind == "WAVE" && (riff == "RIFF" || riff == "RF64" || riff == "BW64"))
                return { "WAVE", riff != "RIFF" };

            // AIFC is reported as AIFF too, so callers that test the kind treat both alike.
            if (riff == "FORM" && (kind == "AIFF" || kind == "AIFC"))
                return { "AIFF", false };

            return {};
        }

        /** Walks the chunks after the header readContainer read: visit (id, size) is called with
            the stream at each chunk's data and returns false to stop. A data chunk of an RF64
            file takes the size its ds64 chunk declares. Ends at the first chunk that doesn't fit. */
        template <typename Visit>
        void walkChunks (juce::InputStream& in, const Container& container, Visit&& visit)
        {
            const bool bigEndian = container.kind == "AIFF";
            std::optional<juce::int64> dataSize;

            for (;;)
            {
                char id[4];
                juce::uint8 sizeBytes[4];

                if (in.isExhausted() || in.read (id, 4) != 4 || in.read (sizeBytes, 4) != 4)
                    return;

                // The 32-bit size is unsigned and widened to 64 bits: 0xFFFFFFFF becomes
                // 4294967295 and not -1, so the comparison with the RF64 placeholder below works.
                juce::int64 size = bigEndian ? juce::ByteOrder::bigEndianInt (sizeBytes) : juce::ByteOrder::littleEndianInt (sizeBytes);
                const auto name = printable (id);
                // Kept because a visitor may read all of the chunk, a part of it or nothing. The
                // next chunk is found from here and not from where the visitor stopped.
                const auto start = in.getPosition();

                // The data size is the second 64-bit value of ds64, at byte 8. The stream goes
                // back to the chunk's start so that the visitor sees it whole. A data chunk that
                // came before its ds64 would keep the size 0xFFFFFFFF.
                if (container.sixtyFour && name == "ds64" && size >= 16)
                {
                    juce::uint8 values[16];

                    if (in.read (values, 16) != 16 || ! in.setPosition (start))
                        return;

                    dataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (values + 8);
                }
                else if (container.sixtyFour && name == "data" && size == 0xFFFFFFFF && dataSize)
                {
                    size = *dataSize;
                }

                // The visitor is called before the chunk is known to fit in the stream, so it must
                // check how much its own read returned. A size taken from ds64 may even be
                // negative here.
                if (! visit (name, size))
                    return;

                // Chunks are padded to an even length, and the pad byte isn't part of the size:
                // data at 20 with size 5 puts the next chunk at 26.
                const auto next = start + size + (size & 1);

                // A memory stream stops at its end and still reports success, so the position
                // reached is compared as well.
                if (size < 0 || ! in.setPosition (next) || in.getPosition() != next)
                    return;
            }
        }
    }

    // Moves the stream past the header, so a caller that wants to read the file from its start has
    // to go back first.
    juce::String AudioFileIO::containerOf (juce::InputStream& in)
    {
        return readContainer (in).kind;
    }

    std::vector<FileSettings::Chunk> AudioFileIO::readOtherChunks (const juce::File& file, juce::String& container)
    {
        // Cleared first, so that a file that can't be opened doesn't leave the caller's earlier
        // value standing.
        container = {};
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        return readOtherChunks (in, container);
    }

    // Returns the chunks in file order, with repeated ids as separate entries. When a read falls
    // short the walk ends, and the chunks collected until then are still returned.
    std::vector<FileSettings::Chunk> AudioFileIO::readOtherChunks (juce::InputStream& in, juce::String& container)
    {
        const auto kind = readContainer (in);
        container = kind.kind;
        std::vector<FileSettings::Chunk> chunks;

        if (container.isEmpty())
            return chunks;

        const auto& wanted = keptChunksOf (container);
        juce::int64 total = 0;

        walkChunks (in, kind, [&] (const juce::String& name, juce::int64 size)
        {
            // A chunk over a limit is skipped without ending the walk, so a smaller one behind it
            // can still be kept: with 60 MiB held, a chunk of 10 MiB is passed over and one of 3
            // MiB is taken.
            if (name.isEmpty() || ! wanted.contains (name) || size > maxChunkBytes || total + size > maxKeptBytes)
                return true;

            FileSettings::Chunk chunk;
            chunk.id = name;
            chunk.data.setSize ((size_t) size);

            if (size > 0 && in.read (chunk.data.getData(), (int) size) != (int) size)
                return false;

            chunks.push_back (std::move (chunk));
            total += size;
            return true;
        });

        return chunks;
    }

    // Gets the metadata without decoding sound: it rebuilds the file in memory from its other
    // chunks, gives that to the format's reader and returns the values the reader found. The
    // result is empty if the container is unknown or the reader refuses the rebuilt file.
    juce::StringPairArray AudioFileIO::readChunkMetadata (const juce::File& file)
    {
        juce::FileInputStream in (file);
        const auto container = in.openedOk() ? readContainer (in) : Container();
        const bool aiff = container.kind == "AIFF";

        if (container.kind.isEmpty())
            return {};

        // The file's chunks around an empty sound data chunk, its format said to be 16-bit
        // integers: the class library's reader takes them as it does those of a file it decodes.
        juce::MemoryOutputStream body;
        // The form type goes into the body because the size written in front of the body counts
        // it. An AIFC file becomes a plain AIFF here, which fits the shortened COMM chunk below.
        body.write (aiff ? "AIFF" : "WAVE", 4);
        juce::int64 total = 0;

        // Writes the size in the container's byte order and without the pad byte, the layout
        // walkChunks reads.
        auto writeChunk = [&] (const char* id, const void* data, size_t size)
        {
            body.write (id, 4);

            if (aiff)
                body.writeIntBigEndian ((int) size);
            else
                body.writeInt ((int) size);

            body.write (data, size);

            if ((size & 1) != 0)
                body.writeByte (0);
        };

        walkChunks (in, container, [&] (const juce::String& name, juce::int64 size)
        {
            // The sound chunks are replaced by an empty one at the end. The fact, ds64 and FVER
            // chunks describe the length or encoding of the original sound, which the rebuilt file
            // doesn't have.
            if (name.isEmpty() || size < 0 || size > maxChunkBytes || total + size > maxKeptBytes
                 || name == "data" || name == "SSND" || name == "fact" || name == "ds64" || name == "FVER")
                return true;

            juce::MemoryBlock data ((size_t) size);

            // A truncated chunk ends the walk, but what was gathered before it is still parsed.
            if (size > 0 && in.read (data.getData(), (int) size) != (int) size)
                return false;

            total += size;
            auto* bytes = static_cast<juce::uint8*> (data.getData());

            // Channels and rate are kept, and the values that depend on the sample width are
            // worked out anew for two bytes a sample: 48000 Hz in stereo gives 192000 bytes a
            // second and 4 bytes a frame. A "fmt " chunk under 16 bytes is copied as it is by the
            // last branch.
            if (name == "fmt " && size >= 16)
            {
                const auto channels = juce::ByteOrder::littleEndianShort (bytes + 2);
                const auto rate = juce::ByteOrder::littleEndianInt (bytes + 4);
                const auto tag = juce::ByteOrder::littleEndianShort (bytes);
                juce::MemoryOutputStream fmt;
                fmt.writeShort ((short) (tag == 0xfffe && size >= 40 ? 0xfffe : 1));
                fmt.writeShort ((short) channels);
                fmt.writeInt ((int) rate);
                fmt.writeInt ((int) (rate * channels * 2));
                fmt.writeShort ((short) (channels * 2));
                fmt.writeShort (16);

                // An extensible one keeps its channel mask, with the PCM subformat.
                if (tag == 0xfffe && size >= 40)
                {
                    static constexpr juce::uint8 pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
                    // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of
                    // subformat make 22. With the 18 bytes before them the chunk has 40.
                    fmt.writeShort (22);
                    fmt.writeShort (16);
                    fmt.write (bytes + 20, 4);
                    fmt.write (pcm, sizeof (pcm));
                }

                writeChunk ("fmt ", fmt.getData(), fmt.getDataSize());
            }
            else if (name == "COMM" && size >= 18)
            {
                // The plain AIFF layout of 2 + 4 + 2 + 10 = 18 bytes; any compression fields of an
                // AIFC file are left behind. The rate is an 80-bit float, copied unconverted.
                juce::MemoryOutputStream comm;
                comm.write (bytes, 2);          // channels
                comm.writeIntBigEndian (0);     // frames
                comm.writeShortBigEndian (16);
                comm.write (bytes + 8, 10);     // the rate
                writeChunk ("COMM", comm.getData(), comm.getDataSize());
            }
            else
            {
                writeChunk (name.toRawUTF8(), data.getData(), data.getSize());
            }

            return true;
        });

        if (aiff)
        {
            // Even an empty SSND chunk has 8 bytes, its offset and block size, both zero here.
            body.write ("SSND", 4);
            body.writeIntBigEndian (8);
            body.writeInt64 (0);
        }
        else
        {
            body.write ("data", 4);
            body.writeInt (0);
        }

        juce::MemoryOutputStream whole;
        whole.write (aiff ? "FORM" : "RIFF", 4);

        // The body already starts with the form type, so its length is the form's size: all but
        // the first 8 bytes of the file.
        if (aiff)
            whole.writeIntBigEndian ((int) body.getDataSize());
        else
            whole.writeInt ((int) body.getDataSize());

        whole << body.getMemoryBlock();

        std::unique_ptr<juce::AudioFormat> format (aiff ? static_cast<juce::AudioFormat*> (new AiffFormat())
                                                        : static_cast<juce::AudioFormat*> (new WavFormat()));
        // The stream keeps its own copy of the bytes. The reader owns the stream once it opens,
        // and the last argument has it deleted if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::MemoryInputStream (whole.getMemoryBlock(), true), true));
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    }

    juce::String AudioFileIO::readIXML (const juce::File& file)
    {
        juce::FileInputStream in (file);
        return in.openedOk() ? readIXML (in) : juce::String();
    }

    // Only the first iXML chunk counts: the visitor stops the walk there, whether the text was
    // read, was too large or was cut short. In the last two cases the result is empty.
    juce::String AudioFileIO::readIXML (juce::InputStream& in)
    {
        const auto container = readContainer (in);
        juce::String xml;

        if (container.kind != "WAVE")
            return xml;

        walkChunks (in, container, [&] (const juce::String& name, juce::int64 size)
        {
            if (name != "iXML")
                return true;

            if (size > maxIXMLBytes)
                return false;

            juce::MemoryBlock text ((size_t) size);

            if (size > 0 && in.read (text.getData(), (int) size) != (int) size)
                return false;

            const auto* bytes = static_cast<const char*> (text.getData());
            // The text needs no closing NUL, but if there is one, it and the bytes behind it are
            // dropped: 100 bytes with a NUL at 90 give 90 bytes of text.
            const auto end = std::find (bytes, bytes + size, '\0');
            xml = textFromBytes (bytes, (int) (end - bytes));
            return false;
        });

        return xml;
    }

    void AudioFileIO::readInfoList (const juce::File& file, juce::StringPairArray& metadata)
    {
        juce::FileInputStream in (file);

        if (in.openedOk())
            readInfoList (in, metadata);
    }

    // Sets entries in the caller's metadata and leaves those under other keys alone.
    void AudioFileIO::readInfoList (juce::InputStream& in, juce::StringPairArray& metadata)
    {
        const auto container = readContainer (in);

        if (container.kind != "WAVE")
            return;

        // Counted over all LIST chunks of the file together, as items lives outside the visitor.
        constexpr int maxItems = 1000;
        int items = 0;

        walkChunks (in, container, [&] (const juce::String& name, juce::int64 size)
        {
            // A shorter chunk is passed over, so each offset used below lies within the 602 bytes
            // read.
            if (name == "bext" && size >= broadcastTextAt)
            {
                juce::uint8 fields[broadcastTextAt];

                if (in.read (fields, broadcastTextAt) != broadcastTextAt)
                    return false;

                metadata.set (broadcastVersionKey, juce::String ((int) juce::ByteOrder::littleEndianShort (fields + broadcastVersionAt)));
                const auto* binary = fields + broadcastVersionAt + 2;
                const auto binaryBytes = (size_t) (broadcastTextAt - broadcastVersionAt - 2);

                // Fields that are all zero get no entry. writeBroadcastFields starts from zeros,
                // so they come back the same.
                if (std::any_of (binary, binary + binaryBytes, [] (juce::uint8 b) { return b != 0; }))
                    metadata.set (broadcastFieldsKey, juce::String::toHexString (binary, (int) binaryBytes, 0));
            }
            else if (name == "LIST" && size >= 4 && size <= maxChunkBytes)
            {
                juce::MemoryBlock list ((size_t) size);

                if (in.read (list.getData(), (int) size) != (int) size)
                    return false;

                const auto* bytes = static_cast<const char*> (list.getData());

                // Each item is an id, a size and its text, padded to an even length; ids that
                // are not printable end the list.
                if (std::memcmp (bytes, "INFO", 4) == 0 || std::memcmp (bytes, "info", 4) == 0)
                {
                    // Starts behind the 4-byte list type. The condition ensures that an item's id
                    // and size lie within the list before they are read.
                    for (juce::int64 at = 4; at + 8 <= size && items < maxItems; ++items)
                    {
                        const auto itemId = printable (bytes + at);
                        const auto itemSize = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + at + 4);

                        // What remains after the item's 8-byte header is size - at - 8. An item
                        // that claims more ends the list, and the items before it stay.
                        if (itemId.isEmpty() || itemSize > size - at - 8)
                            break;

                        const auto* text = bytes + at + 8;
                        const auto* end = std::find (text, text + itemSize, '\0');
                        metadata.set (itemId.toUpperCase(), textFromBytes (text, (int) (end - text)));
                        // An item at 4 with 5 bytes of text is followed by one at 4 + 8 + 5 + 1 =
                        // 18.
                        at += 8 + itemSize + (itemSize & 1);
                    }
                }
            }

            return true;
        });
    }

    // Returns the chunk's contents without its id and size in front. An empty id tells the caller
    // that there was no item to write.
    FileSettings::Chunk AudioFileIO::infoListChunk (const juce::StringPairArray& metadata)
    {
        juce::MemoryOutputStream list;
        const auto& keys = metadata.getAllKeys();
        const auto& values = metadata.getAllValues();

        for (int i = 0; i < keys.size(); ++i)
        {
            if (! FileTags::isInfoItem (keys[i]) || values[i].isEmpty())
                continue;

            // The stored size counts the NUL but not the padding: "Rain" is written with size 5
            // and takes 6 bytes.
            const auto bytes = values[i].getNumBytesAsUTF8() + 1;   // with its NUL

            // The list type is written with the first item, so metadata without such items leaves
            // the stream empty.
            if (list.getDataSize() == 0)
                list.write ("INFO", 4);

            list.write (keys[i].toRawUTF8(), 4);
            list.writeInt ((int) bytes);
            list.write (values[i].toRawUTF8(), bytes);

            if ((bytes & 1) != 0)
                list.writeByte (0);
        }

        return { list.getDataSize() > 0 ? "LIST" : "", list.getMemoryBlock() };
    }

    // Runs on a finished file and overwrites bytes in place, so nothing moves. Having nothing to
    // patch counts as success: no version in the metadata, no WAVE file, or no broadcast chunk of
    // full length.
    bool AudioFileIO::writeBroadcastFields (const juce::File& file, const juce::StringPairArray& metadata)
    {
        if (! metadata.containsKey (broadcastVersionKey))
            return true;

        // Holds 602 - 346 = 256 bytes: the version, low byte first, and the 254 bytes behind it.
        // It starts zeroed, so a missing or short hex text leaves the rest at zero, while the jmin
        // below cuts off a longer one.
        juce::uint8 fields[broadcastTextAt - broadcastVersionAt] {};
        const auto version = (juce::uint16) juce::jlimit (0, 65535, metadata[broadcastVersionKey].getIntValue());
        fields[0] = (juce::uint8) (version & 0xff);
        fields[1] = (juce::uint8) (version >> 8);
        juce::MemoryBlock binary;
        binary.loadFromHexString (metadata[broadcastFieldsKey]);
        std::memcpy (fields + 2, binary.getData(), juce::jmin (binary.getSize(), sizeof (fields) - 2));

        // Stays -1 until the chunk is found. The inner scope closes the reading stream before the
        // file is opened for writing.
        juce::int64 at = -1;
        {
            juce::FileInputStream in (file);
            const auto container = in.openedOk() ? readContainer (in) : Container();

            if (container.kind != "WAVE")
                return true;

            // The class library writes the broadcast chunk before the audio.
            walkChunks (in, container, [&] (const juce::String& name, juce::int64 size)
            {
                // The stream stands at the chunk's data during the visit. With the broadcast chunk
                // first in the file that is byte 20, which puts the version at 366.
                if (name == "bext" && size >= broadcastTextAt)
                    at = in.getPosition() + broadcastVersionAt;

                return name != "bext" && name != "data";
            });

            if (at < 0)
                return true;
        }

        // Opening an existing file this way keeps its contents and starts at its end, so the
        // position must be set before the write.
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! out.setPosition (at) || ! out.write (fields, sizeof (fields)))
            return false;

        // Writes are buffered, and one may fail only when it is flushed, so the status is asked
        // for afterwards.
        out.flush();
        return out.getStatus().wasOk();
    }

    // Returns either one entry for each channel, blank where no name is known, or an empty array
    // if no channel has a name.
    juce::StringArray AudioFileIO::channelNamesFromIXML (const juce::String& xml, int numChannels)
    {
        if (numChannels < 1 || xml.isEmpty())
            return {};

        const auto root = XmlParser::parse (xml);

        if (root == nullptr)
            return {};

        const auto* list = root->getChildByName ("TRACK_LIST");

        if (list == nullptr)
            return {};

        juce::StringArray names;

        // Filled up front because set on an index past the end appends: without this, a track for
        // channel 3 that came first would land at index 0.
        for (int i = 0; i < numChannels; ++i)
            names.add ({});

        int count = 0;

        for (auto* track : list->getChildWithTagNameIterator ("TRACK"))
        {
            ++count;
            // A missing or unreadable index gives 0, which is below the first valid one and so
            // leads on to the next choice.
            auto indexOf = [track] (const char* tag)
            {
                const auto* e = track->getChildByName (tag);
                return e != nullptr ? e->getAllSubText().trim().getIntValue() : 0;
            };

            int channel = indexOf ("INTERLEAVE_INDEX");

            if (channel < 1)
                channel = indexOf ("CHANNEL_INDEX");

            // Without a usable index a track takes its place in the list: the third TRACK names
            // channel 3.
            if (channel < 1)
                channel = count;

            // Tracks beyond the channel count are ignored. Of two tracks for one channel the later
            // one wins, even if its name is blank.
            if (channel <= numChannels)
            {
                const auto* name = track->getChildByName ("NAME");
                names.set (channel - 1, name != nullptr ? name->getAllSubText().trim() : juce::String());
            }
        }

        for (const auto& n : names)
            if (n.isNotEmpty())
                return names;

        return {};
    }
}

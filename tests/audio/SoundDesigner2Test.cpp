/*
 * Builds Sound Designer II resource forks in memory and checks that the parser finds the sample
 * size, channel count and rate in them, bare or wrapped in AppleDouble, and refuses damaged ones.
 * The audio is headerless samples in one file while its format sits in a companion beside it, so
 * the last test writes both before it opens the recording, first through the reader and then
 * through AudioFileIO.
 */
#include <gtest/gtest.h>

#include "AudioFileTestSupport.h"
#include "TestSupport.h"
#include "audio/SoundDesigner2.h"

using namespace varn;

namespace
{
    struct Resource
    {
        juce::String name;      // empty: no name
        juce::String text;
    };

    /** A resource fork holding the STR resources, optionally wrapped in an AppleDouble file. */
    juce::MemoryBlock makeFork (const std::vector<Resource>& resources, bool appleDouble)
    {
        juce::MemoryOutputStream data, names, refs;

        for (const auto& r : resources)
        {
            // Where this record starts within the data area, taken before it is written. With the
            // values 2, 2 and 44100 the records take 6, 6 and 10 bytes, so the offsets are 0, 6
            // and 12.
            const auto dataOffset = (juce::uint32) data.getDataSize();
            // The length includes the count byte in front of the text, hence the one added; that
            // single byte limits a text to 255 bytes.
            data.writeIntBigEndian ((int) r.text.getNumBytesAsUTF8() + 1);
            data.writeByte ((char) r.text.getNumBytesAsUTF8());
            data.write (r.text.toRawUTF8(), r.text.getNumBytesAsUTF8());

            refs.writeShortBigEndian (128);
            // A name offset of -1 marks a resource without a name. Others point into the name
            // list, so the offset must be taken before the name is appended.
            refs.writeShortBigEndian (r.name.isEmpty() ? (short) -1 : (short) names.getDataSize());
            refs.writeByte (0);
            refs.writeByte ((char) (dataOffset >> 16));
            refs.writeShortBigEndian ((short) (dataOffset & 0xFFFF));
            refs.writeIntBigEndian (0);

            if (r.name.isNotEmpty())
            {
                names.writeByte ((char) r.name.getNumBytesAsUTF8());
                names.write (r.name.toRawUTF8(), r.name.getNumBytesAsUTF8());
            }
        }

        const int dataStart = 16;
        const int mapStart = dataStart + (int) data.getDataSize();
        // The type list starts after 24 map bytes and two 16-bit offsets. Its count and single
        // 8-byte entry take 10 bytes, then come 12 bytes for each reference: three resources put
        // the name list at 28 + 10 + 36 = 74.
        const int typeList = 28;
        const int refList = 2 + 8;
        const int nameList = typeList + refList + (int) refs.getDataSize();

        juce::MemoryOutputStream fork;
        fork.writeIntBigEndian (dataStart);
        fork.writeIntBigEndian (mapStart);
        fork.writeIntBigEndian ((int) data.getDataSize());
        fork.writeIntBigEndian (0);
        fork.write (data.getData(), data.getDataSize());
        fork.writeRepeatedByte (0, 24);
        fork.writeShortBigEndian ((short) typeList);
        fork.writeShortBigEndian ((short) nameList);
        fork.writeShortBigEndian (0);   // one type
        fork.write ("STR ", 4);
        // Counts are stored less one, so one type is written as 0 and three resources as 2.
        fork.writeShortBigEndian ((short) (resources.size() - 1));
        fork.writeShortBigEndian ((short) refList);
        fork.write (refs.getData(), refs.getDataSize());
        fork.write (names.getData(), names.getDataSize());

        if (! appleDouble)
            return fork.getMemoryBlock();

        juce::MemoryOutputStream file;
        file.writeIntBigEndian (0x00051607);
        file.writeIntBigEndian (0x00020000);
        file.writeRepeatedByte (0, 16);
        file.writeShortBigEndian (1);
        file.writeIntBigEndian (2);
        // The header is 26 bytes and its one entry 12, so the fork begins at 38.
        file.writeIntBigEndian (38);
        file.writeIntBigEndian ((int) fork.getDataSize());
        file.write (fork.getData(), fork.getDataSize());
        return file.getMemoryBlock();
    }

    std::vector<Resource> formatResources (const char* size, const char* channels, const char* rate)
    {
        return { { "sample-size", size }, { "channels", channels }, { "sample-rate", rate } };
    }
}

TEST (SoundDesigner2, ParsesTheThreeValues)
{
    const struct { const char* size; const char* channels; const char* rate; bool valid; } cases[] = {
        { "2", "2", "44100.000", true }, { "3", "1", "1000000", true }, { "5", "2", "44100", false },
        { "2", "0", "44100", false },    { "2", "65", "44100", false }, { "2", "2", "999", false },
    };

    for (const auto& c : cases)
        for (bool wrapped : { false, true })
        {
            const auto format = SoundDesigner2::parseResourceFork (makeFork (formatResources (c.size, c.channels, c.rate), wrapped));
            EXPECT_EQ (format.has_value(), c.valid) << c.size << " " << c.channels << " " << c.rate;
        }

    // The later of two resources with the same name wins, so the channel count is 2, and the
    // nameless 9 is ignored.
    auto resources = formatResources ("2", "1", "48000");
    resources.push_back ({ "channels", "2" });
    resources.push_back ({ "", "9" });
    const auto format = SoundDesigner2::parseResourceFork (makeFork (resources, false));
    ASSERT_TRUE (format.has_value());
    EXPECT_EQ (format->numChannels, 2);
    EXPECT_EQ (format->sampleRate, 48000.0);
}

TEST (SoundDesigner2, DamagedForksGiveNothing)
{
    auto block = makeFork (formatResources ("2", "2", "44100"), true);

    // The AppleDouble entry pointing past the end.
    auto past = block;
    // Byte 33 is the low byte of the entry's offset: 38 becomes 255, past the 183 bytes of the
    // file.
    static_cast<juce::uint8*> (past.getData())[33] = 0xFF;
    EXPECT_FALSE (SoundDesigner2::parseResourceFork (past));

    // Names come last in the fork, so even the loss of one byte cuts off the end of sample-rate.
    for (size_t keep = 0; keep < block.getSize(); ++keep)
        EXPECT_FALSE (SoundDesigner2::parseResourceFork (juce::MemoryBlock (block.getData(), keep))) << keep;
}

TEST (SoundDesigner2, OpensFromItsAppleDoubleCompanion)
{
    test::TempFolder temp;
    const auto file = temp.file ("take.sd2");
    const auto fork = makeFork (formatResources ("2", "2", "44100"), true);
    temp.file ("._take.sd2").replaceWithData (fork.getData(), fork.getSize());

    // Frames: (0x7FFF, 0x8000), (0x0100, 0xFFFF), then half a frame.
    const juce::uint8 frames[] = { 0x7F, 0xFF, 0x80, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x12 };
    file.replaceWithData (frames, sizeof (frames));

    auto reader = SoundDesigner2::createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 2);
    EXPECT_EQ (reader->getFormatName(), "Sound Designer II file");

    int a[4] = {}, b[4] = {}, c[4] = {}, d[4] = {};
    int* channels[] = { a, b, c, d };
    // The 16-bit big-endian samples fill the top half of each int: 0x7FFF becomes 0x7FFF0000,
    // which is 2147418112. Reading past the two whole frames, or into channels the file lacks,
    // gives zeros.
    ASSERT_TRUE (reader->read (channels, 4, 0, 4, false));
    EXPECT_EQ (a[0], 2147418112);
    EXPECT_EQ (b[0], (int) 0x80000000);
    EXPECT_EQ (a[1], 0x01000000);
    EXPECT_EQ (b[1], (int) 0xFFFF0000);
    EXPECT_EQ (a[2], 0);
    EXPECT_EQ (c[0], 0);

    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));
    juce::String error;
    auto document = io.open (file, scratch, {}, error);
    ASSERT_NE (document, nullptr) << error;
    EXPECT_EQ (document->getState()->audio.getLength(), 2);
    EXPECT_EQ (document->getState()->audio.getSampleRate(), 44100.0);
    EXPECT_EQ (document->fileSettings.format, "WAV file");   // SD2 files are saved as something else
}

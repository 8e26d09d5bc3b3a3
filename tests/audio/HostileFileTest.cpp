#include <gtest/gtest.h>

#include "AudioFileTestSupport.h"
#include "TestSupport.h"
#include "audio/AudioFileIO.h"

#include <chrono>

using namespace varn;

// Files cut down from what fuzzing the readers found: each once crashed, hung or stalled the
// open. Each must now open as the sound it holds or fail with a message, within a second.
namespace
{
    juce::File hostile (const char* name)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile ("hostile").getChildFile (name);
    }

    struct Opened
    {
        std::unique_ptr<Document> document;
        juce::String error;
        double seconds = 0.0;
    };

    Opened openTimed (const juce::File& file)
    {
        test::TempFolder temp;
        AudioFileIO io;
        ScratchSpace scratch (temp.file ("scratch"));
        Opened result;
        const auto start = std::chrono::steady_clock::now();
        result.document = io.open (file, scratch, {}, result.error);
        result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        return result;
    }

    juce::String damaged (const char* name)
    {
        return "Varn can't read \"" + juce::String (name) + "\". It seems to be damaged.";
    }
}

TEST (HostileFiles, OpenWithinASecondAsSoundOrWithAMessage)
{
    // A file that does not open is damaged, or (with no FFmpeg to try) no file Varn reads.
    enum Outcome { opens, damagedFile, unreadable };
    const struct { const char* name; Outcome outcome; int channels; } cases[] = {
        { "ixml-hang.wav",          opens,       2 },
        { "juce-ixml-overread.wav", opens,       2 },
        { "negative-channels.aiff", damagedFile, 0 },
        { "aiff-mark-4128.aiff",    opens,       49 },
        { "aiff-mark-65535.aiff",   opens,       2 },
        { "wav-smpl-loops.wav",     unreadable,  0 },   // a loop chunk declaring a megabyte of loops
        { "wav-smpl-4gb.wav",       opens,       1 },   // a loop chunk declaring four gigabytes
        { "aiff-empty-mark-65535.aiff", opens,   1 },   // an empty marker chunk before a count of 65,535
        { "aiff-inst-4gb.aiff",     opens,       1 },   // an instrument chunk declaring four gigabytes
        { "helper-wav-bext-4gb.wav", opens,      2 },   // a broadcast chunk declaring four gigabytes
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (hostile (c.name).existsAsFile()) << c.name;
        const auto opened = openTimed (hostile (c.name));
        EXPECT_LT (opened.seconds, 1.0) << c.name;

        if (c.outcome == opens)
        {
            ASSERT_NE (opened.document, nullptr) << c.name << ": " << opened.error;
            EXPECT_EQ (opened.document->getState()->audio.getNumChannels(), c.channels) << c.name;
        }
        else
        {
            EXPECT_EQ (opened.document, nullptr) << c.name;

            if (c.outcome == damagedFile)
                EXPECT_EQ (opened.error, damaged (c.name)) << c.name;
            else
                EXPECT_TRUE (opened.error.startsWith ("Varn can't read \"" + juce::String (c.name) + "\". It may be damaged"))
                    << c.name << ": " << opened.error;
        }
    }
}

TEST (HostileFiles, AnAiffOfFourBitsWithoutSoundDataIsDamaged)
{
    // Found by the reader fuzz target: under 8 bits a frame has no bytes, and the class
    // library's AIFF reader divides by that count.
    test::TempFolder temp;
    const auto file = temp.file ("four.aiff");
    ASSERT_TRUE (test::writeFile (file, test::noise24 (1, 100), 48000.0, 16));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* data = static_cast<char*> (bytes.getData());
    ASSERT_EQ (std::memcmp (data + 12, "COMM", 4), 0);
    data[27] = 4;                       // sample size (the low byte of the COMM chunk's 16 bits)
    file.replaceWithData (data, 12 + 8 + 18);  // no sound data chunk

    const auto opened = openTimed (file);
    EXPECT_EQ (opened.document, nullptr);
    EXPECT_EQ (opened.error, damaged ("four.aiff"));
}

TEST (HostileFiles, DeeplyNestedIXMLOpensWithoutChannelNames)
{
    // 50,000 nested elements once overflowed the stack of the recursive parser.
    test::TempFolder temp;
    const auto file = temp.file ("nest.wav");
    juce::StringPairArray none;
    ASSERT_TRUE (test::writeFile (file, test::noise24 (3, 100), 48000.0, 16, none));

    juce::MemoryOutputStream xml;
    xml << "<BWFXML><TRACK_LIST>";

    for (int i = 0; i < 50000; ++i)
        xml << "<TRACK>";

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::MemoryOutputStream out;
    out.write (bytes.getData(), bytes.getSize());
    out.write ("iXML", 4);
    out.writeInt ((int) xml.getDataSize());
    out.write (xml.getData(), xml.getDataSize());
    juce::MemoryBlock joined (out.getData(), out.getDataSize());
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) joined.getSize() - 8);
    joined.copyFrom (&riffSize, 4, 4);
    file.replaceWithData (joined.getData(), joined.getSize());

    const auto opened = openTimed (file);
    ASSERT_NE (opened.document, nullptr) << opened.error;
    EXPECT_LT (opened.seconds, 1.0);
    EXPECT_EQ (opened.document->getState()->audio.getNumChannels(), 3);
}

TEST (HostileFiles, ChainedOpusReadsEveryLinkAtTheFirstLinksWidth)
{
    // A stereo link followed by a mono one (two files joined end to end).
    AudioFileIO io;
    std::unique_ptr<juce::AudioFormatReader> reader (io.createReaderFor (hostile ("chained-65000-stereo-then-mono.opus")));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    const int length = (int) reader->lengthInSamples;
    ASSERT_GT (length, 65000);

    // Blocks of every size, each into a buffer with a guard after it that must stay untouched.
    constexpr float guard = 7.0f;
    juce::AudioBuffer<float> all (2, length);
    int position = 0;

    for (int block = 1; position < length; block = block * 3 % 9001 + 1)
    {
        const int n = juce::jmin (block, length - position);
        juce::AudioBuffer<float> b (2, n + 64);
        b.clear();

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c, n), guard, 64);

        ASSERT_TRUE (reader->read (&b, 0, n, position, true, true)) << position;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = n; i < n + 64; ++i)
                ASSERT_EQ (b.getSample (c, i), guard) << "written past a block of " << n << " at " << position;

            all.copyFrom (c, position, b, c, 0, n);
        }

        position += n;
    }

    // The mono link plays on both channels, and both links hold sound.
    EXPECT_GT (all.getRMSLevel (0, 0, 65000), 0.01f);
    EXPECT_GT (all.getRMSLevel (0, 66000, length - 66000), 0.01f);

    for (int i = 66000; i < length; ++i)
        ASSERT_EQ (all.getSample (0, i), all.getSample (1, i)) << i;
}


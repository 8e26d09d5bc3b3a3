/*
 * Exercises the audio stores behind a workspace: ramps held in memory, audio files opened in place
 * and headerless scratch files, plus the peak blocks built from them. The usual path is to make
 * audio with known samples, turn it into a workspace, read a span into a buffer and compare it
 * with the source. Frames the store cannot supply must come back as zeros, also after the file was
 * closed or cut short. The scratch tests follow ownership on disk, from the writer to the
 * workspace to the edit lists that refer to it. Two tests change process-wide state and restore it
 * before they end.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "document/DocumentFixtures.h"
#include "document/FileWorkspace.h"
#include "document/ScratchSpace.h"
#include "document/ScratchWorkspace.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <thread>

using namespace varn;
using varn::test::rampValue;

namespace
{
    // A fresh AudioBuffer has undefined contents, so tests start from a marker value. A sample
    // that still holds it was not touched by the read, while a zero was written there on purpose.
    juce::AudioBuffer<float> filled (int channels, int frames, float value)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, frames);

        return buffer;
    }

    // Workspaces keep a pointer to their format: the manager outlives every test.
    juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;
        // The static manager is shared by all tests in the process, so the basic formats are
        // registered on the first call and not again on later ones.
        if (manager.getNumKnownFormats() == 0)
            manager.registerBasicFormats();
        return manager;
    }

    // Leaves out the optional outputs for metadata, format name and bit depth. The result is
    // nullptr when the file is refused, so callers check it before use.
    std::shared_ptr<FileWorkspace> openFile (const juce::File& file)
    {
        return FileWorkspace::open (file, formats());
    }
}

//==============================================================================
TEST (WorkspaceRead, CountOfZeroOrLessLeavesTheBufferAlone)
{
    const auto ws = test::makeWorkspace (test::makeRamp (1, 100));
    auto dest = filled (1, 10, 7.0f);

    // The marker 7.0 has to survive both calls: a count of 0 or -5 means there is nothing to do,
    // not that the buffer should be cleared.
    ws->read (dest, 0, 0, 0);
    ws->read (dest, 0, 0, -5);
    EXPECT_EQ (dest.getSample (0, 0), 7.0f);
}

TEST (WorkspaceRead, FramesOutsideTheStoreAreZeros)
{
    const auto ws = test::makeWorkspace (test::makeRamp (2, 100));

    // The zero range is half open and counts positions in the destination, not frames of the
    // store. With 100 stored frames, a read of 20 from position 90 takes frames 90 to 99 into
    // positions 0 to 9 and zeros into 10 to 19, hence { 90, 20, 10, 20 }.
    struct Case { juce::int64 position; int frames; int firstZeroAt; int zerosUpTo; };

    for (auto [position, frames, zeroFrom, zeroTo] : { Case { -50, 20, 0, 20 },    // wholly before
                                                       Case { 100, 20, 0, 20 },    // wholly after
                                                       Case { 90, 20, 10, 20 },    // straddles the end
                                                       Case { -5, 10, 0, 5 } })    // straddles the start
    {
        auto dest = filled (2, frames, 7.0f);
        ws->read (dest, 0, position, frames);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
            {
                // The frame in the store, which is negative before its start. From position -5,
                // index 4 is frame -1 and must be zero, while index 5 is frame 0 and must carry
                // the ramp.
                const auto frame = position + i;
                const bool zero = i >= zeroFrom && i < zeroTo;
                EXPECT_EQ (dest.getSample (c, i), zero ? 0.0f : rampValue (c, frame)) << "position " << position << " i " << i;
            }
    }
}

TEST (WorkspaceRead, ChannelCountsAreMatched)
{
    const auto mono = test::makeWorkspace (test::makeRamp (1, 50));
    auto stereoDest = filled (2, 10, 7.0f);
    // Mono is not spread over both sides: the channel the store lacks is overwritten with zeros,
    // so the marker must be gone from it. Index 3 of the read from frame 5 is frame 8.
    mono->read (stereoDest, 0, 5, 10);
    EXPECT_EQ (stereoDest.getSample (0, 3), rampValue (0, 8));
    EXPECT_EQ (stereoDest.getSample (1, 3), 0.0f);

    const auto stereo = test::makeWorkspace (test::makeRamp (2, 50));
    auto monoDest = filled (1, 10, 7.0f);
    // The arguments are destination start 2, position 5 and 8 frames, so index 2 receives frame 5
    // and index 9 frame 12. The store's second channel has no place to go and is left out.
    stereo->read (monoDest, 2, 5, 8);
    EXPECT_EQ (monoDest.getSample (0, 1), 7.0f); // before destStart: untouched
    EXPECT_EQ (monoDest.getSample (0, 2), rampValue (0, 5));
    EXPECT_EQ (monoDest.getSample (0, 9), rampValue (0, 12));
}

TEST (WorkspacePeaks, BuildsMinimumAndMaximumPerBlock)
{
    auto ramp = test::makeRamp (2, 1000);
    // Frame 300 lies in block 1, which spans frames 256 to 511. The dip therefore has to show in
    // that block of channel 1.
    ramp.setSample (1, 300, -5.0f);
    const auto ws = test::makeWorkspace (std::move (ramp));
    auto& peaks = ws->getPeaks();

    // 1000 frames in blocks of 256 make three full blocks and a short one that starts at frame
    // 768, so the count rounds up to 4.
    EXPECT_EQ (peaks.getBlockCount(), 4);
    EXPECT_EQ (peaks.getRange (0, 0, 4).max, 0.0f); // nothing built yet
    // An empty callback means nobody asks for a stop. The build runs to the end and returns true.
    EXPECT_TRUE (ws->buildPeaks ({}));
    EXPECT_TRUE (peaks.isComplete());

    EXPECT_EQ (peaks.getRange (0, 3, 4).min, rampValue (0, 768));
    EXPECT_EQ (peaks.getRange (0, 3, 4).max, rampValue (0, 999)); // the last block has 232 frames
    EXPECT_EQ (peaks.getRange (1, 1, 2).min, -5.0f);
    // Block ranges are clamped to what exists, so -3 to 99 covers the same blocks as 0 to 4.
    EXPECT_EQ (peaks.getRange (1, -3, 99).max, rampValue (1, 999));
    // Channel 2 does not exist in a stereo store. It answers with zero, as blocks that are not
    // built yet do.
    EXPECT_EQ (peaks.getRange (2, 0, 4).max, 0.0f);

    // With no frames there are no blocks, so the peaks are complete before anything is built and a
    // build succeeds at once.
    const auto empty = test::makeWorkspace (juce::AudioBuffer<float> (1, 0));
    EXPECT_TRUE (empty->getPeaks().isComplete());
    EXPECT_TRUE (empty->buildPeaks ({}));
}

TEST (WorkspacePeaks, StopsWhenAskedAndResumes)
{
    const auto ws = test::makeWorkspace (test::makeRamp (1, 200000));
    int asked = 0;
    // The callback returns true to go on. It says yes at the first question and no at the second,
    // so the build breaks off and returns false, with the blocks done so far kept.
    EXPECT_FALSE (ws->buildPeaks ([&] { return ++asked < 2; }));
    // These are blocks, not frames: 256 of the 782 that 200000 frames need. The next call finishes
    // the rest.
    EXPECT_EQ (ws->getPeaks().getFinished(), 256);
    EXPECT_TRUE (ws->buildPeaks ({}));
    EXPECT_EQ (ws->getPeaks().getFinished(), ws->getPeaks().getBlockCount());
    // Returns what the flag was before the call and sets it, so the first caller alone gets false.
    EXPECT_FALSE (ws->markOverviewRequested());
    EXPECT_TRUE (ws->markOverviewRequested());
}

TEST (WorkspacePeaks, StoredFormRoundsOutwards)
{
    juce::AudioBuffer<float> buffer (1, 512);
    buffer.clear();
    buffer.setSample (0, 0, -1.0f);
    buffer.setSample (0, 1, 1.0f);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0, 256), 0.5f, 256);
    const auto ws = test::makeWorkspace (std::move (buffer));
    ws->buildPeaks ({});

    juce::MemoryOutputStream out;
    ws->getPeaks().writeTo (out);
    // Two blocks of one channel, each with a minimum and a maximum of two bytes: 2 * 2 * 2 = 8
    // bytes, with no header.
    EXPECT_EQ (out.getDataSize(), 8u);

    WorkspacePeaks loaded (1, 512);
    // The last argument false means the stream refers to the bytes without copying them, so the
    // output stream must outlive it. Six of the eight bytes are too few, and the refused load must
    // leave no block marked as finished.
    juce::MemoryInputStream truncated (out.getData(), 6, false);
    EXPECT_FALSE (loaded.readFrom (truncated));
    EXPECT_EQ (loaded.getFinished(), 0);

    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    ASSERT_TRUE (loaded.readFrom (in));
    EXPECT_EQ (loaded.getRange (0, 0, 1).min, -1.0f);
    EXPECT_EQ (loaded.getRange (0, 0, 1).max, 1.0f);
    // 0.5 * 32767 is 16383.5, which no 16-bit step hits. The maximum goes up to 16384 and the
    // minimum down to 16383, so the stored range still encloses the audio.
    EXPECT_EQ (loaded.getRange (0, 1, 2).max, 16384.0f / 32767.0f);
    EXPECT_EQ (loaded.getRange (0, 1, 2).min, 16383.0f / 32767.0f);
}

//==============================================================================
class FileWorkspaceTest : public ::testing::Test
{
protected:
    test::TempFolder temp;
    // The reference for what the files hold. Reads are compared with it at the same frame, so a
    // file written from it must start at its frame 0.
    juce::AudioBuffer<float> sine = test::makeSine (2, 100000);

    // Writes the first frames of the sine as 16-bit stereo at 48 kHz. With 0 frames the file has
    // its header but no audio, which the refusal test relies on.
    juce::File write (const juce::String& name, int frames = 100000)
    {
        const auto file = temp.file (name);
        juce::AudioBuffer<float> audio (2, frames);
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, 0, sine, c, 0, juce::jmin (frames, sine.getNumSamples()));
        EXPECT_TRUE (test::writeAudioFile (file, audio, 48000.0, 16));
        return file;
    }
};

TEST_F (FileWorkspaceTest, ReadsWavAndAiffInPlace)
{
    for (auto name : { "a.wav", "a.aiff" })
    {
        const auto file = write (name);
        juce::String formatName;
        int bits = 0;
        juce::StringPairArray metadata;
        const auto ws = FileWorkspace::open (file, formats(), &metadata, &formatName, &bits);

        ASSERT_NE (ws, nullptr) << name;
        EXPECT_EQ (ws->getNumChannels(), 2);
        EXPECT_EQ (ws->getLength(), 100000);
        EXPECT_EQ (ws->getSampleRate(), 48000.0);
        EXPECT_EQ (bits, 16);
        EXPECT_FALSE (formatName.isEmpty());
        EXPECT_EQ (ws->getDescription(), juce::String (name));
        EXPECT_EQ (ws->getSourceFile(), file);
        EXPECT_EQ (ws->getFileSize(), file.getSize());
        EXPECT_FALSE (ws->hasFileChanged());

        juce::AudioBuffer<float> dest (2, 1000);
        ws->read (dest, 0, 5000, 1000);
        // Index 123 of a read from frame 5000 is frame 5123. The tolerance is one 16-bit step,
        // 1/32768, plus a little for float rounding.
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (dest.getSample (c, 123), sine.getSample (c, 5123), 1.0 / 32768.0 + 1e-6) << name;
    }
}

TEST_F (FileWorkspaceTest, RefusesWhatCannotBeReadInPlace)
{
    const auto text = temp.file ("not-audio.wav");
    text.replaceWithText ("this is not a RIFF file");
    EXPECT_EQ (openFile (text), nullptr);

    const auto flacLike = temp.file ("x.unknown");
    flacLike.replaceWithText ("x");
    EXPECT_EQ (openFile (flacLike), nullptr);

    EXPECT_EQ (openFile (temp.file ("missing.wav")), nullptr);
    // A file of a known format is refused too when it holds no frames, so a workspace that did
    // open has audio in it.
    EXPECT_EQ (openFile (write ("empty.wav", 0)), nullptr);
}

TEST_F (FileWorkspaceTest, CloseAndReopen)
{
    const auto ws = openFile (write ("a.wav"));
    ASSERT_NE (ws, nullptr);
    juce::AudioBuffer<float> dest (2, 10);

    // Closing leaves the workspace usable: reads go on and deliver silence. The buffer was never
    // cleared, so the zeros must come from the read itself.
    ws->closeFile();
    ws->read (dest, 0, 100, 10);
    EXPECT_EQ (dest.getMagnitude (0, 10), 0.0f);

    // Another length is refused; the workspace keeps reading as before (silence here).
    EXPECT_FALSE (ws->reopenFile (write ("short.wav", 5000), false));
    ws->read (dest, 0, 100, 10);
    EXPECT_EQ (dest.getMagnitude (0, 10), 0.0f);

    const auto copy = write ("copy.wav");
    // The copy has the same 100000 frames as the first file, which is what makes it acceptable.
    // Audio returns, and getFile() now names the copy.
    ASSERT_TRUE (ws->reopenFile (copy, false));
    ws->read (dest, 0, 100, 10);
    EXPECT_GT (dest.getMagnitude (0, 10), 0.0f);
    EXPECT_EQ (ws->getFile(), copy);
}

TEST_F (FileWorkspaceTest, DeleteWhenDoneStaysSet)
{
    const auto first = write ("first.wav");
    const auto second = write ("second.wav");
    {
        const auto ws = openFile (write ("a.wav"));
        ASSERT_TRUE (ws->reopenFile (first, true));
        EXPECT_EQ (ws->getSourceFile(), juce::File());
        // Passing false does not take back the earlier true. The mark belongs to the workspace and
        // applies to the file that is open when it is destroyed, so the second file goes and the
        // first stays. Once marked, the workspace reports no source file.
        ASSERT_TRUE (ws->reopenFile (second, false));
        EXPECT_EQ (ws->getSourceFile(), juce::File());
        EXPECT_EQ (ws->getFile(), second);
    }
    EXPECT_TRUE (first.existsAsFile()); // it was only read, never owned
    EXPECT_FALSE (second.existsAsFile());
    EXPECT_TRUE (temp.file ("a.wav").existsAsFile());
}

// WAV files are read through the file, AIFF files through the mapping (where a cut raises
// SIGBUS): both must give what is left and silence after it.
TEST_F (FileWorkspaceTest, AFileCutWhileOpenReadsSilenceBeyondWhatIsLeft)
{
    for (auto name : { "cut.wav", "cut.aiff" })
    {
        const auto file = write (name);
        const auto ws = openFile (file);
        ASSERT_NE (ws, nullptr);

        juce::AudioBuffer<float> before (2, 100000), after (2, 100000);
        ws->read (before, 0, 0, 100000);

        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 65536), 0);
        ws->read (after, 0, 0, 100000);

        EXPECT_TRUE (ws->hasFileChanged()) << name;

        // 4 bytes a frame: what lies before the cut is intact, everything after it is silence.
        for (int c = 0; c < 2; ++c)
        {
            // 65536 bytes hold at most 16384 frames, and the header takes some of that. Stopping
            // at 16000 leaves 1536 bytes of room for it, and the frames between 16000 and 16384
            // are not checked.
            for (int i = 0; i < 16000; ++i)
                ASSERT_EQ (after.getSample (c, i), before.getSample (c, i)) << name << " " << i;

            EXPECT_EQ (after.getMagnitude (c, 16384, 100000 - 16384), 0.0f) << name;
        }

        // Later reads beyond the cut give silence again, and reads in front still work.
        juce::AudioBuffer<float> tail (2, 500);
        // The first read has already met the cut. Reading again on both sides of it shows that the
        // workspace keeps working and does not fall silent as a whole.
        ws->read (tail, 0, 90000, 500);
        EXPECT_EQ (tail.getMagnitude (0, 500), 0.0f);
        ws->read (tail, 0, 1000, 500);
        EXPECT_EQ (tail.getSample (1, 7), before.getSample (1, 1007));
    }
}

TEST_F (FileWorkspaceTest, AnEightBitFileCutWhileOpenReadsSilenceNotFullScale)
{
    // In unsigned 8-bit audio a zero byte is full scale down: the zeroed rest of a cut file's
    // last page must not be taken for samples.
    const auto file = temp.file ("cut8.wav");
    ASSERT_TRUE (test::writeAudioFile (file, sine, 48000.0, 8));
    const auto ws = openFile (file);
    ASSERT_NE (ws, nullptr);

    const int cutFrame = 30001;
    // An 8-bit stereo frame takes 2 bytes, so what is not samples counts as header. Adding it to
    // cutFrame * 2 keeps exactly 30001 whole frames, and the silence can be checked from the very
    // next one.
    const auto header = file.getSize() - 2 * sine.getNumSamples();
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), header + cutFrame * 2), 0);
    juce::AudioBuffer<float> after (2, 100000);
    ws->read (after, 0, 0, 100000);

    for (int c = 0; c < 2; ++c)
    {
        // Some level in front of the cut shows that the silence behind it does not come from a
        // read that failed altogether.
        EXPECT_GT (after.getMagnitude (c, 0, cutFrame), 0.1f);
        EXPECT_EQ (after.getMagnitude (c, cutFrame, 100000 - cutFrame), 0.0f) << c;
    }
}

TEST_F (FileWorkspaceTest, DecodesEverySampleFormatAsTheReaderDoes)
{
    // Stereo and mono, and a span whose length no vector width divides.
    juce::AudioBuffer<float> mono (1, sine.getNumSamples());
    // The mono file carries the sine's second channel. The last channel of either file can then be
    // compared with channel 1 of the sine, which is what channels - 1 does below.
    mono.copyFrom (0, 0, sine, 1, 0, sine.getNumSamples());
    for (const auto* audio : { &sine, &mono })
        for (int bits : { 8, 16, 24, 32 })
        {
            const auto channels = audio->getNumChannels();
            const auto file = temp.file ("bits" + juce::String (bits) + "x" + juce::String (channels) + ".wav");
            ASSERT_TRUE (test::writeAudioFile (file, *audio, 48000.0, bits));
            const auto ws = openFile (file);
            ASSERT_NE (ws, nullptr);

            std::unique_ptr<juce::AudioFormatReader> reference (formats().createReaderFor (file));
            juce::AudioBuffer<float> ours (channels, 3007), theirs (channels, 3007);
            ws->read (ours, 0, 40000, 3007);
            // The library's reader takes the frame count before the source position, the reverse
            // of Workspace::read. Both calls ask for 3007 frames from frame 40000.
            reference->read (&theirs, 0, 3007, 40000, true, true);

            // The two decoders must agree to the bit. The looser check after it, one step of the
            // sample format, catches both of them being wrong in the same way.
            EXPECT_EQ (test::maxDifference (ours, theirs), 0.0f) << bits << " bits, " << channels;
            EXPECT_NEAR (ours.getSample (channels - 1, 3006), sine.getSample (1, 43006), (bits == 8 ? 1.0 / 128.0 : 1.0 / 32768.0) + 1e-6)
                << bits << " bits, " << channels;
        }
}

TEST_F (FileWorkspaceTest, NoticesAFileChangedOrRemoved)
{
    const auto file = write ("a.wav");
    const auto ws = openFile (file);
    ASSERT_NE (ws, nullptr);
    EXPECT_FALSE (ws->hasFileChanged());

    file.deleteFile(); // the mapping keeps the audio
    // The change is reported although the audio can still be read, so a true here does not mean
    // that reads turn to silence.
    EXPECT_TRUE (ws->hasFileChanged());

    juce::AudioBuffer<float> dest (2, 10);
    ws->read (dest, 0, 100, 10);
    EXPECT_NEAR (dest.getSample (0, 0), sine.getSample (0, 100), 1.0 / 32768.0 + 1e-6);
}

//==============================================================================
class ScratchTest : public ::testing::Test
{
protected:
    // Declared before the space, whose initialiser uses it. Destruction runs the other way round,
    // so the space is gone before its folder is removed.
    test::TempFolder temp;
    ScratchSpace space { temp.get() };
};

TEST_F (ScratchTest, WritesHeaderlessInterleavedFloats)
{
    auto writer = space.createWriter (2, 44100.0);
    ASSERT_NE (writer, nullptr);
    const auto file = writer->getFile();
    EXPECT_EQ (file.getFileName(), "ws-1.f32");

    const auto ramp = test::makeRamp (3, 100); // a third channel is dropped
    // Skips the first 10 frames of the ramp. Frame i of the file is therefore frame i + 10 of the
    // ramp, and the second write continues at ramp frame 100 to keep that true up to the end.
    EXPECT_TRUE (writer->write (ramp, 10, 90));
    EXPECT_TRUE (writer->write (test::makeRamp (1, 10, 100), 0, 10)); // a missing channel is zeros
    EXPECT_EQ (writer->getFramesWritten(), 100);

    const auto ws = writer->finish();
    ASSERT_NE (ws, nullptr);
    // 100 frames of 2 channels with 4 bytes a sample are 800 bytes, which leaves no room for a
    // header.
    EXPECT_EQ (file.getSize(), 100 * 2 * 4);
    EXPECT_EQ (ws->getDescription(), "scratch:ws-1.f32");
    EXPECT_EQ (ws->getLength(), 100);
    EXPECT_EQ (ws->getSampleRate(), 44100.0);
    EXPECT_FALSE (writer->isOpen());

    juce::MemoryBlock raw;
    file.loadFileAsData (raw);
    const auto* floats = static_cast<const float*> (raw.getData());
    EXPECT_EQ (floats[2 * 5 + 1], rampValue (1, 15)); // frame 5, channel 1

    const auto buffer = test::readAll (EditList::fromWorkspace (ws));
    EXPECT_EQ (buffer.getSample (0, 0), rampValue (0, 10));
    EXPECT_EQ (buffer.getSample (1, 89), rampValue (1, 99));
    EXPECT_EQ (buffer.getSample (0, 95), rampValue (0, 105));
    EXPECT_EQ (buffer.getSample (1, 95), 0.0f);
}

TEST_F (ScratchTest, MonoReadsAreOneCopy)
{
    auto writer = space.createWriter (1, 48000.0);
    ASSERT_TRUE (writer->write (test::makeRamp (1, 1000), 0, 1000));
    const auto ws = writer->finish();
    juce::AudioBuffer<float> dest (1, 10);
    // Frames 995 to 1004 straddle the end at 1000: index 4 is the last stored frame and index 5
    // the first zero.
    ws->read (dest, 0, 995, 10);
    EXPECT_EQ (dest.getSample (0, 4), rampValue (0, 999));
    EXPECT_EQ (dest.getSample (0, 5), 0.0f);
}

TEST_F (ScratchTest, SilenceIsWrittenInChunks)
{
    auto writer = space.createWriter (2, 48000.0);
    // Nothing to write is a success, not an error, and a negative count must not move the frame
    // counter.
    EXPECT_TRUE (writer->writeSilence (0));
    EXPECT_TRUE (writer->writeSilence (-3));
    EXPECT_EQ (writer->getFramesWritten(), 0);
    EXPECT_TRUE (writer->writeSilence (150000));
    const auto ws = writer->finish();
    ASSERT_NE (ws, nullptr);
    EXPECT_EQ (ws->getLength(), 150000);
    EXPECT_EQ (temp.file ("ws-1.f32").getSize(), 150000 * 8);
}

TEST_F (ScratchTest, EmptyFinishReadsZeros)
{
    auto writer = space.createWriter (2, 48000.0);
    // A writer that got no frames still gives a workspace, of length 0. A nullptr stays reserved
    // for a write that failed.
    const auto ws = writer->finish();
    ASSERT_NE (ws, nullptr);
    EXPECT_EQ (ws->getLength(), 0);
    auto dest = filled (2, 4, 3.0f);
    ws->read (dest, 0, 0, 4);
    EXPECT_EQ (dest.getMagnitude (0, 4), 0.0f);
}

TEST_F (ScratchTest, FilesGoWithTheirLastUser)
{
    juce::File unfinished, finished;
    {
        auto writer = space.createWriter (1, 48000.0);
        unfinished = writer->getFile();
        writer->writeSilence (10);
    }
    // The writer was destroyed without finish(), so nobody took over the file and it is deleted.
    EXPECT_FALSE (unfinished.exists());

    std::shared_ptr<const Workspace> ws;
    {
        auto writer = space.createWriter (1, 48000.0);
        writer->writeSilence (10);
        finished = writer->getFile();
        // From here the workspace keeps the file alive, and the writer may go without taking it
        // along.
        ws = writer->finish();
    }
    EXPECT_TRUE (finished.existsAsFile());
    auto list = EditList::fromWorkspace (ws);
    // insert() returns a new list, which refers to the same workspace in more than one place. The
    // file has to outlast the workspace pointer and the first list, and goes when this last list
    // is emptied.
    auto copy = list.insert (5, list);
    ws.reset();
    list = EditList();
    EXPECT_TRUE (finished.existsAsFile());
    copy = EditList();
    EXPECT_FALSE (finished.exists());
}

TEST_F (ScratchTest, AFailedWriteFailsEverythingAfter)
{
    // A file-size limit makes the second megabyte fail like a full disk.
    std::signal (SIGXFSZ, SIG_IGN);
    // The limit applies to the whole process, so the old one is kept and put back. Only the soft
    // limit is lowered, because an unprivileged process could not raise the hard one again.
    rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    auto writer = space.createWriter (2, 48000.0);
    const auto file = writer->getFile();
    // 65536 frames * 2 channels * 4 bytes are half a megabyte, so two blocks fill the limit and
    // the eight in the loop go well past it.
    const auto block = test::makeSine (2, 65536);
    bool ok = true;
    for (int i = 0; i < 8 && ok; ++i)
        ok = writer->write (block, 0, 65536);

    // Called while the limit still holds, so data held back until now cannot slip through. After a
    // failed write there is no workspace at all, not a shorter one.
    const auto ws = writer->finish();
    setrlimit (RLIMIT_FSIZE, &old);

    EXPECT_EQ (ws, nullptr);
    // The limit is lifted by now, so these refusals come from the writer's own state and not from
    // the disk.
    EXPECT_FALSE (writer->write (block, 0, 10));
    EXPECT_FALSE (writer->writeSilence (10));
    writer.reset();
    EXPECT_FALSE (file.exists());
}

TEST_F (ScratchTest, NumbersAreUniqueAcrossThreads)
{
    std::vector<std::unique_ptr<WorkspaceWriter>> writers (64);
    std::vector<std::thread> threads;

    // Thread t fills the slots t, t + 4, t + 8 and so on, 16 each. No two threads touch the same
    // element, so the vector needs no lock and the shared work is the numbering in the space.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] { for (int i = t; i < 64; i += 4) writers[(size_t) i] = space.createWriter (1, 48000.0); });

    for (auto& thread : threads)
        thread.join();

    std::set<juce::String> names;
    for (auto& w : writers)
    {
        ASSERT_NE (w, nullptr);
        names.insert (w->getFile().getFileName());
    }

    // A number given out twice would shrink the set below 64. The first and the last name show
    // that counting starts at 1 and reaches 64.
    EXPECT_EQ (names.size(), 64u);
    EXPECT_EQ (names.count ("ws-1.f32"), 1u);
    EXPECT_EQ (names.count ("ws-64.f32"), 1u);
}

TEST_F (ScratchTest, ExistingFilesAreNeverWrittenInto)
{
    temp.file ("ws-1.f32").replaceWithText ("old");
    auto writer = space.createWriter (1, 48000.0);
    ASSERT_NE (writer, nullptr);
    // The taken number is passed over and the next one tried.
    EXPECT_EQ (writer->getFile().getFileName(), "ws-2.f32");
    EXPECT_EQ (temp.file ("ws-1.f32").loadFileAsString(), "old");

    // A writer made directly on the taken path has no other name to turn to, so it stays closed.
    WorkspaceWriter direct (temp.file ("ws-1.f32"), 1, 48000.0);
    EXPECT_FALSE (direct.isOpen());
}

TEST (ScratchSpace, AGivenFolderIsKept)
{
    test::TempFolder temp;
    const auto folder = temp.file ("given");
    {
        ScratchSpace space (folder);
        EXPECT_FALSE (space.ownsItsFolder());
        EXPECT_NE (space.createWriter (1, 48000.0), nullptr);
    }
    EXPECT_TRUE (folder.isDirectory());
}

TEST (ScratchSpace, ItsOwnFolderIsPrivateAndGoesWithIt)
{
    test::TempFolder temp;
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // Must be set before the first ScratchSpace is made, since the default constructor puts its
    // folder below this path. It also keeps the test out of the user's real cache.
    setenv ("XDG_CACHE_HOME", temp.get().getFullPathName().toRawUTF8(), 1);

    const auto root = temp.get().getChildFile ("Varn/Varn Scratch");
    // A leftover folder with a .lock file that no process holds: the next space to start clears it
    // away. The folder without such a file must survive.
    const auto stale = root.getChildFile ("session-1-dead");
    ASSERT_TRUE (stale.getChildFile ("ws-1.f32").create().wasOk());
    ASSERT_TRUE (stale.getChildFile (".lock").create().wasOk());
    const auto unlocked = root.getChildFile ("session-2-nolock"); // not made by a run: kept
    ASSERT_TRUE (unlocked.createDirectory().wasOk());

    juce::File folder;
    {
        ScratchSpace space;
        folder = space.getFolder();
        EXPECT_FALSE (stale.exists());
        EXPECT_TRUE (unlocked.isDirectory());
        // The run's temporary files go with its folder, whatever comes and goes beside it.
        const auto temporary = ScratchSpace::temporaryFile (".wav");
        EXPECT_EQ (temporary.getParentDirectory(), folder);
        EXPECT_TRUE (temporary.getFileName().matchesWildcard ("temp-*.wav", false));
        // Only the path is given out. Creating the file is up to the caller, as happens further
        // down.
        EXPECT_FALSE (temporary.exists());
        {
            ScratchSpace second; // a second run leaves the live one alone
            EXPECT_TRUE (folder.isDirectory());
            EXPECT_NE (second.getFolder(), folder);
            // temporaryFile() is static and stays with the folder of the first space, both while a
            // second one lives and after it has gone.
            EXPECT_EQ (ScratchSpace::temporaryFile (".wav").getParentDirectory(), folder);
        }
        EXPECT_EQ (ScratchSpace::temporaryFile (".json").getParentDirectory(), folder);
        ASSERT_TRUE (temporary.replaceWithText ("a helper's input"));
        EXPECT_TRUE (space.ownsItsFolder());
        EXPECT_EQ (folder.getParentDirectory(), root);
        EXPECT_TRUE (folder.getFileName().matchesWildcard ("session-*-*", false));

        struct stat info {};
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        // The run's folder is open to its owner alone. For the parent it is enough that group and
        // others have no rights, which the mask 0077 picks out.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
        ASSERT_EQ (::stat (folder.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0077, 0u);

        auto writer = space.createWriter (2, 48000.0);
        ASSERT_NE (writer, nullptr);
        EXPECT_TRUE (writer->writeSilence (100));
        // The workspace is dropped at once, so its file does not outlive the space. The temporary
        // file written above is still there and has to go with the folder.
        EXPECT_NE (writer->finish(), nullptr);
    }
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (temp.get().getChildFile ("Varn/Varn Scratch").isDirectory());
    // With no run's folder, the system's temporary folder.
    EXPECT_EQ (ScratchSpace::temporaryFile (".json").getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));

    // An unset variable and an empty one look the same here, and both end up unset.
    if (previous.isEmpty())
        unsetenv ("XDG_CACHE_HOME");
    else
        setenv ("XDG_CACHE_HOME", previous.toRawUTF8(), 1);
}

TEST (ScratchSpace, RefusesAFolderThatIsALink)
{
    test::TempFolder temp;
    const auto real = temp.file ("real");
    ASSERT_TRUE (real.createDirectory());
    const auto link = temp.file ("link");
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    {
        // Construction itself reports nothing. The refusal shows when a writer is asked for, and
        // the folder behind the link must stay empty.
        ScratchSpace space (link);
        EXPECT_EQ (space.createWriter (1, 48000.0), nullptr);
    }
    EXPECT_EQ (real.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ScratchTest, AScratchFileCutUnderneathReadsSilence)
{
    auto writer = space.createWriter (1, 48000.0);
    ASSERT_TRUE (writer->write (test::makeRamp (1, 100000), 0, 100000));
    const auto file = writer->getFile();
    const auto ws = writer->finish();

    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 4096 * 4), 0); // 4 pages
    juce::AudioBuffer<float> dest (1, 100000);
    ws->read (dest, 0, 0, 100000);

    EXPECT_TRUE (ws->hasFileChanged());
    // A mono frame is 4 bytes and there is no header, so 16384 bytes keep exactly the frames 0 to
    // 4095.
    EXPECT_EQ (dest.getSample (0, 4095), rampValue (0, 4095));
    EXPECT_EQ (dest.getMagnitude (0, 4096, 100000 - 4096), 0.0f);
}

TEST (WorkspacePeaks, LongRangesAgreeWithTheBlocksWhileBuildingAndAfter)
{
    // 1000 blocks of known values, published in uneven steps; ranges of every size and edge
    // read the coarser levels where they can and must give the blocks' own minimum and maximum.
    constexpr juce::int64 blocks = 1000;
    // Taking 17 frames off leaves the last block short, but it still counts, so there are 1000
    // blocks.
    varn::WorkspacePeaks peaks (2, blocks * varn::WorkspacePeaks::framesPerBlock - 17);
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    juce::Random random (7);
    std::vector<varn::WorkspacePeaks::MinMax> values ((size_t) blocks * 2);
    for (auto& v : values)
    {
        v.min = -random.nextFloat();
        v.max = random.nextFloat();
    }

    // The slow but plain answer: walks the blocks one by one, limited to those finished. The start
    // values 1 and -1 lie at the far ends of the value range, so the first block replaces them or
    // equals them.
    const auto expected = [&] (int channel, juce::int64 from, juce::int64 to, juce::int64 finished)
    {
        varn::WorkspacePeaks::MinMax r { 1.0f, -1.0f };
        for (auto b = std::max<juce::int64> (from, 0); b < std::min (to, finished); ++b)
        {
            r.min = std::min (r.min, values[(size_t) (b * 2 + channel)].min);
            r.max = std::max (r.max, values[(size_t) (b * 2 + channel)].max);
        }
        return r;
    };

    juce::int64 finished = 0;
    // The finished count goes 100, 137, 637, 638, 1000. It stops at uneven places, where a coarser
    // level would be only partly filled.
    for (const juce::int64 step : { 100, 37, 500, 1, 362 })
    {
        for (auto b = finished; b < finished + step; ++b)
            for (int c = 0; c < 2; ++c)
                peaks.setBlock (c, b, values[(size_t) (b * 2 + c)]);
        finished += step;
        // Comes after the blocks are set: the count is what makes them visible to getRange(), so
        // raising it first would publish blocks without values.
        peaks.setFinished (finished);

        // Several edges sit on, just before or just after 8, 64, 128 and 512, where a mix-up
        // between single blocks and coarser levels would show.
        for (const auto& [from, to] : { std::pair<juce::int64, juce::int64> (0, blocks), { 1, 999 }, { 63, 129 }, { 64, 192 },
                                        { 130, 700 }, { 5, 260 }, { 899, 1000 }, { 0, 128 }, { 7, 9 }, { 8, 520 },
                                        { 511, 513 }, { 1, 512 }, { 0, 999 } })
            for (int c = 0; c < 2; ++c)
            {
                // Nothing of this range is finished yet. expected() would return its start values,
                // which are no real range, so the comparison waits for a later step. After the
                // last step no range is skipped.
                if (std::min (to, finished) <= from)
                    continue;
                const auto got = peaks.getRange (c, from, to);
                const auto want = expected (c, from, to, finished);
                EXPECT_EQ (got.min, want.min) << from << ".." << to << " of " << finished;
                EXPECT_EQ (got.max, want.max) << from << ".." << to << " of " << finished;
            }
    }
}

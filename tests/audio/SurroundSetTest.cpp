/*
 * Checks that mono files named for a speaker, such as Mix.L.wav, are found as a set, opened as one
 * multichannel document and saved back as one file per channel. Finding a set and naming the split
 * files are static calls on AudioFileIO, while opening and saving need an instance and a
 * ScratchSpace, here inside the test's own temporary folder. The sets are mostly built from small
 * noise files, so samples can be compared directly.
 */
#include <gtest/gtest.h>

#include "AudioFileTestSupport.h"
#include "TestSupport.h"

using namespace varn;

namespace
{
    // Drops the folder but keeps the order, so a comparison of the result also checks the speaker
    // order.
    juce::StringArray namesOf (const std::vector<juce::File>& files)
    {
        juce::StringArray names;

        for (const auto& f : files)
            names.add (f.getFileName());

        return names;
    }

    void touch (const test::TempFolder& temp, std::initializer_list<const char*> names, int frames = 100)
    {
        // Every file is mono. A failed assertion here ends only this helper, not the test that
        // called it.
        for (auto name : names)
            ASSERT_TRUE (test::writeFile (temp.file (name), test::noise24 (1, frames), 48000.0, 16)) << name;
    }
}

TEST (SurroundSet, FindsSetsByBaseSeparatorAndSpeaker)
{
    // The first case lists C first and still expects L, R, C. The others expect no set: mixed
    // separators, a lone file, L without R, L beside Left, mixed extensions, and numbers in place
    // of speakers.
    const struct { std::vector<const char*> files; const char* chosen; juce::StringArray expected; } cases[] = {
        { { "Mix.C.wav", "Mix.L.wav", "Mix.R.wav" }, "Mix.C.wav", { "Mix.L.wav", "Mix.R.wav", "Mix.C.wav" } },
        { { "Mix.L.wav", "Mix_R.wav" }, "Mix.L.wav", {} },
        { { "Mix.L.wav" }, "Mix.L.wav", {} },
        { { "Mix.L.wav", "Mix.C.wav" }, "Mix.L.wav", {} },
        { { "Mix.L.wav", "Mix.R.wav", "Mix.Left.wav" }, "Mix.R.wav", {} },
        { { "Mix.L.wav", "Mix.R.aif" }, "Mix.L.wav", {} },
        { { "Take-2.wav", "Take-1.wav" }, "Take-2.wav", {} },
    };

    for (const auto& c : cases)
    {
        test::TempFolder temp;

        // The files are created empty, so the names alone must decide.
        for (auto name : c.files)
            temp.file (name).create();

        EXPECT_EQ (namesOf (AudioFileIO::findSurroundSet (temp.file (c.chosen))), c.expected) << c.chosen;
    }
}

TEST (SurroundSet, OpensAsOneDocumentWithTheFirstFilesMarkers)
{
    test::TempFolder temp;
    // R is 300 frames and L only 200, so the document must take the longer length and fill up L.
    touch (temp, { "Mix.R.wav" }, 300);
    juce::StringPairArray markers;
    markers.set ("NumCuePoints", "1");
    markers.set ("Cue0Identifier", "1");
    markers.set ("Cue0Offset", "10");
    ASSERT_TRUE (test::writeFile (temp.file ("Mix.L.wav"), test::noise24 (1, 200), 48000.0, 16, markers));

    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));
    juce::String error;
    const auto files = AudioFileIO::findSurroundSet (temp.file ("Mix.R.wav"));
    auto document = io.openSurroundSet (files, scratch, {}, error);
    ASSERT_NE (document, nullptr) << error;

    const auto state = document->getState();
    EXPECT_EQ (state->audio.getNumChannels(), 2);
    EXPECT_EQ (state->audio.getLength(), 300);
    EXPECT_EQ (state->channelNames, (juce::StringArray { "L", "R" }));
    EXPECT_EQ (state->markers.markers.size(), 1u);
    EXPECT_EQ (document->getFile(), temp.file ("Mix.wav"));
    EXPECT_EQ (document->splitFiles, files);

    const auto combined = test::readState (*state);
    const auto left = test::readFile (temp.file ("Mix.L.wav"));
    // Frame 199 is the last one L has; frame 250 lies past its end and must be silent.
    EXPECT_EQ (combined.getSample (0, 199), left.getSample (0, 199));
    EXPECT_EQ (combined.getSample (0, 250), 0.0f);
}

TEST (SurroundSet, MembersMustBeMonoAtOneRate)
{
    test::TempFolder temp;
    touch (temp, { "Mix.L.wav" });
    // Both files are mono and 100 frames long, so only the rate, 44100 against 48000, sets them
    // apart.
    ASSERT_TRUE (test::writeFile (temp.file ("Mix.R.wav"), test::noise24 (1, 100), 44100.0, 16));

    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));
    juce::String error;
    EXPECT_EQ (io.openSurroundSet ({ temp.file ("Mix.L.wav"), temp.file ("Mix.R.wav") }, scratch, {}, error), nullptr);
    EXPECT_TRUE (error.startsWith ("\"Mix.R.wav\" doesn't go with the rest of its set")) << error;
}

TEST (SurroundSet, SplitFilesAndSplitSaving)
{
    const auto song = juce::File ("/tmp/Song.wav");
    // With no channel names given, two channels fall back to L and R.
    EXPECT_EQ (namesOf (AudioFileIO::getSplitFiles (song, 2, {})), (juce::StringArray { "Song.L.wav", "Song.R.wav" }));
    EXPECT_EQ (namesOf (AudioFileIO::getSplitFiles (song, 6, { "L", "R", "C", "LFE", "Ls", "Rs" })),
               (juce::StringArray { "Song.L.wav", "Song.R.wav", "Song.C.wav", "Song.LFE.wav", "Song.Ls.wav", "Song.Rs.wav" }));

    test::TempFolder temp;
    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));
    const auto audio = test::noise24 (3, 1000);
    DocumentState state (test::listOf (audio, 48000.0), MarkerList());
    FileSettings settings;
    juce::String error;

    // The count of files must match the count of channels; this save is refused with a message.
    EXPECT_FALSE (io.saveSplit (state, settings, { temp.file ("a.wav"), temp.file ("b.wav") }, scratch, {}, error));
    EXPECT_EQ (error, "Varn can't save 3 channels to 2 files.");

    const auto files = AudioFileIO::getSplitFiles (temp.file ("Song.wav"), 3, {});
    error.clear();
    ASSERT_TRUE (io.saveSplit (state, settings, files, scratch, {}, error)) << error;

    for (int c = 0; c < 3; ++c)
    {
        // Each file must hold its own channel bit for bit, which also proves the channel order.
        const auto mono = test::readFile (files[(size_t) c]);
        ASSERT_EQ (mono.getNumChannels(), 1);
        EXPECT_EQ (std::memcmp (mono.getReadPointer (0), audio.getReadPointer (c), sizeof (float) * 1000), 0) << c;
    }
}

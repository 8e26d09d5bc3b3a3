/*
 * Checks which tracks and channels an edit applies to, and the renders that write only some
 * channels of a range. A Document turns the requested tracks or channels into a stored choice,
 * drops what the state doesn't have, and checks the choice again when perform installs a new
 * state. The merge and extract renders write to a scratch folder and take a callback that can stop
 * them. A Document without scratch space hands the audio back as it was.
 */
#include "DocumentTestSupport.h"
#include "document/DocumentEdits.h"
#include "document/DocumentOptions.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;
    using test::makeState;

    TEST (DocumentTargets, ChannelAndTrackChoices)
    {
        auto state = makeState (2, 100, { 2, 1 });
        // Ids 3 and 7 match no index, so the two can't be mixed up unnoticed. The 0 in the results
        // below stands for the main audio.
        state.tracks[0].id = 3;
        state.tracks[1].id = 7;
        Document document (state);
        test::CountingListener listener;
        document.addListener (&listener);

        EXPECT_EQ (document.getTargetedTracks(), (std::vector<int> { 0, 3, 7 }));
        EXPECT_TRUE (document.getContentTracks().empty());

        document.setSelectedChannels ({ 0, 1 }, 3);     // every channel of the track: the track
        EXPECT_EQ (document.getSelectedTracks(), std::set<int> { 3 });
        EXPECT_TRUE (document.getSelectedChannels().empty());

        // One channel of two is a real part of the track, so it stays a channel choice and is also
        // remembered as that track's side.
        document.setSelectedChannels ({ 1 }, 3);
        EXPECT_EQ (document.getSelectedChannels(), std::set<int> { 1 });
        EXPECT_EQ (document.getRememberedSide (3), std::set<int> { 1 });
        EXPECT_EQ (document.getTargetedTracks(), std::vector<int> { 3 });

        // The main audio has two channels, so 5 is dropped and 1 is kept.
        document.setSelectedChannels ({ 1, 5 }, 0);
        EXPECT_EQ (document.getSelectedChannels(), std::set<int> { 1 });
        EXPECT_EQ (document.getTargetedTracks(), std::vector<int> { 0 });

        document.setSelectedTracks ({ 7 });
        EXPECT_EQ (document.getTargetedTracks(), std::vector<int> { 7 });

        const int heard = listener.selectionChanges;
        document.setSelectedTracks ({ 7 });
        EXPECT_EQ (listener.selectionChanges, heard);

        document.setSelectedTracks ({ 0, 3, 7 });       // everything is no choice
        EXPECT_TRUE (document.targetsAllTracks());

        document.setSelectedChannels ({ 5 }, 42);       // no such track
        EXPECT_TRUE (document.targetsAllTracks());
        document.removeListener (&listener);
    }

    TEST (DocumentTargets, ChoicesFollowTheState)
    {
        Document document (makeState (2, 100, { 2 }));
        document.setSelectedChannels ({ 1 }, 1);

        // With track 1 down to one channel, index 1 no longer exists, so perform has to drop both
        // the choice and the remembered side.
        auto mono = *document.getState();
        mono.tracks[0].audio = test::makeRampList (1, 100);
        document.perform ("Mono", mono, {});
        EXPECT_TRUE (document.getSelectedChannels().empty());
        EXPECT_TRUE (document.getRememberedSide (1).empty());

        document.setSelectedTracks ({ 1 });
        auto none = *document.getState();
        none.tracks.clear();
        document.perform ("Remove", none, {});
        EXPECT_TRUE (document.getSelectedTracks().empty());
    }

    TEST (DocumentTargets, WordBlendIsAtMostTenMilliseconds)
    {
        test::AttachedDocument attached (makeState (1, 100));
        auto& document = attached.document;

        // Lengths above the cap are cut and shorter ones pass: 100 gives 10, 4 stays 4.
        for (auto [given, expected] : { std::pair { 100.0, 10.0 }, { 4.0, 4.0 } })
        {
            document.blendSettings.lengthMs = given;
            EXPECT_EQ (document.getWordBlend()->lengthMs, expected);
        }

        Document detached (makeState (1, 100));
        EXPECT_FALSE (detached.getActiveBlend().has_value());
    }

    //==============================================================================
    struct ChannelRenderTest : ::testing::Test
    {
        // Must stay above scratch: members are built in this order and scratch takes its path from
        // the folder. Destruction runs in reverse, so scratch goes first.
        test::TempFolder folder;
        ScratchSpace scratch { folder.get() };
    };

    TEST_F (ChannelRenderTest, MergeWritesTheListedChannels)
    {
        const auto base = test::makeRampList (4, 200);
        const auto mono = EditList::fromWorkspace (test::makeWorkspace (juce::AudioBuffer<float> (test::makeRamp (1, 50, 7000))));
        // A single source channel is written to both listed channels, 0 and 2, while channel 1
        // keeps the base. The result covers only the range, so its frame 3 is base frame 103.
        const auto merged = mergeChannels (base, { 100, 150 }, { 0, 2 }, mono, scratch, {});
        ASSERT_TRUE (merged.has_value());
        ASSERT_EQ (merged->getLength(), 50);
        EXPECT_EQ (test::sampleAt (*merged, 0, 3), test::rampValue (0, 7003));
        EXPECT_EQ (test::sampleAt (*merged, 1, 3), test::rampValue (1, 103));
        EXPECT_EQ (test::sampleAt (*merged, 2, 3), test::rampValue (0, 7003));

        const auto stereo = test::makeEditList (test::makeRamp (2, 10, 9000));
        // The order of the list pairs the channels: source 0 goes to channel 3 and source 1 to
        // channel 1.
        const auto swapped = mergeChannels (base, { 0, 20 }, { 3, 1 }, stereo, scratch, {});
        ASSERT_TRUE (swapped.has_value());
        EXPECT_EQ (test::sampleAt (*swapped, 3, 2), test::rampValue (0, 9002));
        EXPECT_EQ (test::sampleAt (*swapped, 1, 2), test::rampValue (1, 9002));
        EXPECT_EQ (test::sampleAt (*swapped, 1, 15), 0.0f);     // past the source's end
        EXPECT_EQ (test::sampleAt (*swapped, 0, 15), test::rampValue (0, 15));
    }

    TEST_F (ChannelRenderTest, ExtractTakesChannelsInOrderAndCancels)
    {
        const auto base = test::makeRampList (3, 70000);
        // Output 0 reads base channel 2 and output 1 reads base channel 0. The range end is
        // exclusive, so the last output frame, 9, is base frame 19.
        const auto picked = extractChannels (base, { 10, 20 }, { 2, 0 }, scratch, {});
        ASSERT_TRUE (picked.has_value());
        EXPECT_EQ (picked->getNumChannels(), 2);
        EXPECT_EQ (test::sampleAt (*picked, 0, 0), test::rampValue (2, 10));
        EXPECT_EQ (test::sampleAt (*picked, 1, 9), test::rampValue (0, 19));

        int calls = 0;
        // The first call makes the count 1, and 1 < 1 is false, so the render must stop there, ask
        // no more and return no value.
        EXPECT_FALSE (extractChannels (base, { 0, 70000 }, { 1 }, scratch, [&] (double) { return ++calls < 1; }));
        EXPECT_EQ (calls, 1);
    }

    TEST (DocumentRenders, WithoutScratchTheAudioStaysAsItWas)
    {
        Document document (makeState (2, 100));
        document.setSelectedChannels ({ 1 }, 0);
        // Holding the shared pointer keeps the reference to its audio valid through the calls
        // below.
        const auto audioState = document.getState();
        const auto& audio = audioState->audio;
        const auto silence = EditList::silence (1, 48000.0, 10);

        EXPECT_EQ (document.replaceChannels (audio, { 0, 10 }, silence), audio);
        EXPECT_EQ (document.replaceWord (audio, { 0, 10 }, silence), audio);
        // Both channels come back although only channel 1 is chosen, because picking one would
        // mean writing new audio.
        EXPECT_EQ (document.channelsOf (audio, { 0, 10 }).getNumChannels(), 2);
    }

    TEST (DocumentRenders, WithoutAChannelChoiceChannelsOfIsEveryChannel)
    {
        test::AttachedDocument attached (makeState (2, 100));
        const auto audioState = attached.document.getState();
        const auto& audio = audioState->audio;
        EXPECT_EQ (attached.document.channelsOf (audio, { 10, 20 }), audio.extract ({ 10, 20 }));
    }

    TEST (DocumentRenders, NormaliseRanges)
    {
        // Ranges are sorted, joined where they touch or overlap, and clipped. {0, 20} and {20, 30}
        // give {0, 30}; {50, 80} and {70, 120} give {50, 120}, cut to {50, 100}; the empty {90,
        // 90} adds nothing.
        const auto result = normaliseRanges ({ { 50, 80 }, { 0, 20 }, { 20, 30 }, { 70, 120 }, { 90, 90 } }, { 0, 100 });
        EXPECT_EQ (result, (std::vector<Range> { { 0, 30 }, { 50, 100 } }));
    }

    TEST (DocumentOptions, BlendSettingsFromTheOptions)
    {
        juce::PropertySet options;
        EXPECT_EQ (DocumentOptions::readBlendSettings (options), BlendSettings());

        options.setValue ("blendEnabled", false);
        options.setValue ("blendMs", 25.0);
        options.setValue ("blendEqualPower", true);
        const auto read = DocumentOptions::readBlendSettings (options);
        EXPECT_FALSE (read.enabled);
        EXPECT_EQ (read.lengthMs, 25.0);
        EXPECT_EQ (read.shape, BlendSettings::Shape::equalPower);

        // A fresh set makes the read depend only on what the write stored.
        juce::PropertySet written;
        DocumentOptions::writeBlendSettings (written, read);
        EXPECT_EQ (DocumentOptions::readBlendSettings (written), read);
    }
}
}

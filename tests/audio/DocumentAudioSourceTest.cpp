/*
 * Checks what the document's audio source writes into a block: samples, positions, tap and insert
 * channels, and levels. The tests wrap generated audio in a document state, hand it over with a
 * range, routes and a speaker layout, then pull blocks and compare them with the audio that went
 * in. A pull moves the read position on, so within a test the order of pulls, seeks and settings
 * decides what each expectation sees.
 */
#include "audio/DocumentAudioSource.h"
#include "document/SourceKey.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using S = juce::AudioChannelSet;

        // Pulls one block of outs outputs + 2 tap channels + the insert channels.
        juce::AudioBuffer<float> pull (DocumentAudioSource& source, int outs, int n, int inserts = 0)
        {
            juce::AudioBuffer<float> b (outs + 2 + inserts, n);
            // Filled with 9 and not 0, so that a channel the source leaves untouched fails the
            // checks for silence instead of passing them.
            for (int c = 0; c < b.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 9.0f, n);
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&b, 0, n));
            return b;
        }

        // The main group is the route with the empty name and goes first; named groups such as
        // "Phones" follow it.
        std::vector<OutputRoute> mainRoute (std::vector<int> channels, std::vector<OutputRoute> more = {})
        {
            std::vector<OutputRoute> routes { OutputRoute { {}, std::move (channels) } };
            routes.insert (routes.end(), more.begin(), more.end());
            return routes;
        }

        struct Fixture : ::testing::Test
        {
            // GoogleTest builds the fixture anew for each test, so position, loop and levels do
            // not carry over between tests.
            DocumentAudioSource source;

            // Routes the main group to outputs 0 to outs - 1, so a test that wants other routes
            // has to call setRoutes after this, not before.
            void play (std::shared_ptr<const DocumentState> state, juce::Range<juce::int64> range, int outs)
            {
                source.setState (std::move (state));
                source.setRange (range);
                std::vector<int> all;
                for (int i = 0; i < outs; ++i)
                    all.push_back (i);
                source.setRoutes (mainRoute (all));
                source.setOutputSpeakers (Speakers::standardFor (outs));
            }
        };
        using DocumentAudioSourceTest = Fixture;
    }

    TEST (DocumentAudioSourceWrap, WrapsIntoTheLoop)
    {
        // Positions below the length stay as they are; later ones go round the part from offset to
        // length. With length 1000 and offset 200 that part is 800 long, so 2500 becomes 200 +
        // (2500 - 200) % 800 = 900. An offset below 0 counts as 0, one at or past the end as
        // length - 1, and a length of 0 returns the position unchanged.
        struct Case { juce::int64 pos, length, offset, expected; };
        for (const auto& c : { Case { 999, 1000, 200, 999 }, Case { 1000, 1000, 200, 200 }, Case { 2500, 1000, 200, 900 },
                               Case { 1500, 1000, -50, 500 }, Case { 1000, 1000, 1000, 999 }, Case { 1003, 1000, 5000, 999 },
                               Case { 7, 0, 3, 7 } })
            EXPECT_EQ (DocumentAudioSource::wrap (c.pos, c.length, c.offset), c.expected) << c.pos << " " << c.offset;
    }

    TEST_F (DocumentAudioSourceTest, SilentWithoutStateOrRange)
    {
        auto b = pull (source, 2, 64);
        EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
        EXPECT_EQ (source.getNextReadPosition(), 0);

        // An empty range behaves like no state at all: the block is silent and the position does
        // not advance.
        play (test::stateOf (test::positionAudio (2, 100)), { 10, 10 }, 2);
        b = pull (source, 2, 64);
        EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
        EXPECT_EQ (source.getNextReadPosition(), 0);
    }

    TEST_F (DocumentAudioSourceTest, PlaysTheRangeThenSilence)
    {
        const auto audio = test::positionAudio (2, 1000);
        play (test::stateOf (audio), { 100, 300 }, 2);
        EXPECT_EQ (source.getTotalLength(), 200);
        auto b = pull (source, 2, 128);
        EXPECT_EQ (b.getSample (0, 0), audio.getSample (0, 100));
        EXPECT_EQ (b.getSample (1, 127), audio.getSample (1, 227));
        std::vector<juce::int64> positions (128);
        source.getPositionsOfLastBlock (positions.data(), 128);
        EXPECT_EQ (positions[0], 100);
        EXPECT_EQ (positions[127], 227);
        // This block starts at document frame 100 + 128 = 228, so the range's last frame, 299, is
        // at index 71 and silence begins at 72.
        b = pull (source, 2, 128);
        source.getPositionsOfLastBlock (positions.data(), 128);
        EXPECT_EQ (positions[71], 299);
        EXPECT_EQ (positions[72], 300);     // past the end, time counts on
        EXPECT_EQ (b.getSample (1, 71), audio.getSample (1, 299));
        EXPECT_EQ (b.getSample (0, 72), 0.0f);
        EXPECT_EQ (b.getSample (2, 10), 0.0f); // no tap source: the tap channels are cleared
        // The read position counts from the start of the range, not of the document, and is not
        // held at the length of 200: two blocks of 128 make 256.
        EXPECT_EQ (source.getNextReadPosition(), 256);
    }

    TEST_F (DocumentAudioSourceTest, LoopsWithALeadIn)
    {
        const auto audio = test::positionAudio (1, 1000);
        play (test::stateOf (audio), { 0, 1000 }, 2);
        source.setLooping (true);
        source.setLoopStart (200);
        // With the loop on, the source reports a fixed length in place of the range's, and
        // isLooping still answers false: the wrapping shows only in the positions and samples.
        EXPECT_EQ (source.getTotalLength(), DocumentAudioSource::loopingLength);
        EXPECT_FALSE (source.isLooping());

        // Thirty blocks of 100 play 0 to 999 once and then 2,000 more samples, which is two and a
        // half passes of the 800 from 200 to 999.
        juce::int64 expected = 0;
        std::vector<juce::int64> positions (100);
        for (int block = 0; block < 30; ++block)
        {
            const auto b = pull (source, 2, 100);
            source.getPositionsOfLastBlock (positions.data(), 100);
            for (int i = 0; i < 100; ++i)
            {
                ASSERT_EQ (positions[(size_t) i], expected) << block << " " << i;
                ASSERT_EQ (b.getSample (0, i), audio.getSample (0, (int) expected)) << block << " " << i;
                ASSERT_EQ (b.getSample (1, i), audio.getSample (0, (int) expected)); // mono on both outputs
                expected = expected + 1 == 1000 ? 200 : expected + 1;
            }
        }
        // A seek past the end is folded into the loop by the same sum as wrap: 2500 lands on 900.
        source.setNextReadPosition (2500);
        EXPECT_EQ (source.getNextReadPosition(), 900);
    }

    TEST_F (DocumentAudioSourceTest, MonoFromTheMainRoutesFirstOutputOn)
    {
        const auto audio = test::positionAudio (1, 500);
        play (test::stateOf (audio), { 0, 500 }, 4);
        // Output 0 is left out of the main group, so it must be silent while the mono channel
        // plays on the other three.
        source.setRoutes (mainRoute ({ 1, 2, 3 }));
        const auto b = pull (source, 4, 64);
        EXPECT_EQ (b.getMagnitude (0, 0, 64), 0.0f);
        for (int c = 1; c < 4; ++c)
            EXPECT_EQ (b.getSample (c, 10), audio.getSample (0, 10)) << c;
    }

    TEST_F (DocumentAudioSourceTest, MultichannelIsPlacedOrFoldedDown)
    {
        const juce::StringArray named { "L", "R", "C", "LFE", "Ls", "Rs" };
        const juce::StringArray unnamed { "a", "b", "c", "d", "e", "f" };
        // Channel k holds 0.1 * (k + 1) throughout, so a value tells which channel it came from.
        const auto audio = test::constantAudio (6, 256, 0.1f);
        struct Case { juce::StringArray names; int outs; bool folded; };
        for (const auto& c : { Case { named, 2, true }, Case { named, 6, false }, Case { unnamed, 2, true }, Case { unnamed, 4, false } })
        {
            DocumentAudioSource s;
            s.setState (test::stateOf (audio, 48000, c.names));
            s.setRange ({ 0, 256 });
            std::vector<int> all;
            for (int i = 0; i < c.outs; ++i)
                all.push_back (i);
            s.setRoutes (mainRoute (all));
            s.setOutputSpeakers (Speakers::standardFor (c.outs));
            const auto b = pull (s, c.outs, 64);
            // The mix meter follows the mix and not the device: folded audio has 2 channels, but
            // six unnamed channels on four outputs still count 6 although two of them are not
            // heard.
            EXPECT_EQ (s.mixMeterChannels.load(), c.folded ? 2 : 6) << c.outs;
            if (! c.folded && c.names == unnamed)
            {
                for (int k = 0; k < c.outs; ++k) // channel by channel, those beyond the outputs dropped
                    EXPECT_FLOAT_EQ (b.getSample (k, 5), 0.1f * (float) (k + 1));
            }
            if (c.folded)
            {
                // Channel 0 alone would give 0.1, so anything more shows that other channels were
                // added to it.
                EXPECT_GT (b.getSample (0, 5), 0.1f);
            }
        }
    }

    TEST_F (DocumentAudioSourceTest, KnownLayoutsPlayThroughSpeakerPlacement)
    {
        const auto audio = test::constantAudio (6, 256, 0.1f);
        play (test::stateOf (audio, 48000, { "L", "R", "C", "LFE", "Ls", "Rs" }), { 0, 256 }, 6);
        const auto b = pull (source, 6, 32);
        // The standard 5.1 device layout holds every speaker: each channel lands on its own.
        std::vector<float> heard;
        for (int k = 0; k < 6; ++k)
            heard.push_back (b.getSample (k, 3));
        // The device may order its speakers differently from the file, so the values are compared
        // sorted: 0.1 to 0.6, each once. A channel dropped or doubled would break the row.
        std::sort (heard.begin(), heard.end());
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ (heard[(size_t) k], 0.1f * (float) (k + 1));
    }

    TEST_F (DocumentAudioSourceTest, GroupsMissingFromTheLayoutPlayOnTheMainOutputs)
    {
        // The document's own audio is silent, so whatever is heard comes from track 1, whose
        // channels hold 0.25 and 0.5.
        auto state = test::stateOf (test::constantAudio (2, 256, 0.0f));
        state->tracks.push_back (test::trackOf (1, 2, 0.25f, 256));

        auto mixer = std::make_shared<TrackMixer>();
        TrackControls routed;
        routed.output = "Phones";
        mixer->set (1, routed);
        play (state, { 0, 256 }, 4);
        source.setMixer (mixer);

        auto b = pull (source, 4, 32); // no "Phones" group: on the main outputs
        EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.25f);
        EXPECT_FLOAT_EQ (b.getSample (1, 0), 0.5f);

        source.setRoutes (mainRoute ({ 0, 1 }, { OutputRoute { "Phones", { 3 } } }));
        b = pull (source, 4, 32);
        EXPECT_EQ (b.getSample (0, 0), 0.0f);
        EXPECT_FLOAT_EQ (b.getSample (3, 0), (0.25f + 0.5f) * 0.70710677f); // one output: -3 dB each side
        EXPECT_EQ (b.getSample (2, 0), 0.0f);
    }

    TEST_F (DocumentAudioSourceTest, TapsAChannelOrATrackWithoutChangingTheOutputs)
    {
        auto state = test::stateOf (test::constantAudio (2, 256, 0.1f));
        state->tracks.push_back (test::trackOf (7, 1, 0.3f, 256));
        play (state, { 0, 256 }, 2);
        // The outputs without a tap, for comparison with each tapped block below.
        const auto plain = pull (source, 2, 16);

        struct Case { std::optional<int> tap; float left, right; };
        // A mono track in the centre reaches each side at cos(pi/4), so 0.3 becomes about 0.212.
        const float mono = 0.3f * std::cos (juce::MathConstants<float>::pi / 4);
        // A tap of 0 or more names a source, 0 being the document's audio and 7 the track; ~n
        // names output n. So ~1 gives output 1 on both tap channels, 0.2 + 0.212, and ~5 is silent
        // because there is no output 5.
        for (const auto& c : { Case { ~1, 0.2f + mono, 0.2f + mono }, Case { ~5, 0.0f, 0.0f }, Case { 7, mono, mono }, Case { 0, 0.1f, 0.2f } })
        {
            source.setSignalSource (c.tap);
            source.setNextReadPosition (0);
            const auto b = pull (source, 2, 16);
            EXPECT_FLOAT_EQ (b.getSample (2, 3), c.left) << *c.tap;
            EXPECT_FLOAT_EQ (b.getSample (3, 3), c.right) << *c.tap;
            EXPECT_EQ (b.getSample (0, 3), plain.getSample (0, 3));
            EXPECT_EQ (b.getSample (1, 3), plain.getSample (1, 3));
        }
    }

    TEST_F (DocumentAudioSourceTest, LevelsPerSourceAndChannelClearedByAJump)
    {
        auto state = test::stateOf (test::constantAudio (2, 2048, 0.1f));
        state->tracks.push_back (test::trackOf (3, 1, 0.5f, 2048));
        play (state, { 0, 2048 }, 2);
        pull (source, 2, 512);

        // Levels are keyed by source and channel. Track 3 reads 0.5, its level before the centre
        // pan brings it down to about 0.354 on each side.
        const auto all = source.levels.getAll ({ 0, 512 });
        EXPECT_FLOAT_EQ (all.at ({ 0, 0 }), 0.1f);
        EXPECT_FLOAT_EQ (all.at ({ 0, 1 }), 0.2f);
        EXPECT_FLOAT_EQ (all.at ({ 3, 0 }), 0.5f);
        EXPECT_TRUE (all.count ({ SourceKey::mixTrack, 0 }) == 1);
        // One frame inside the block is enough to find its level, while 600 to 700 lies beyond the
        // 512 frames played and reads 0.
        EXPECT_FLOAT_EQ (source.levels.get (3, 0, { 300, 301 }), 0.5f);
        EXPECT_EQ (source.levels.get (3, 0, { 600, 700 }), 0.0f);
        EXPECT_EQ (source.levels.getRecent ({ 0, 512 }), all);      // the meters' read sees the same

        // A jump forgets every level, or the meters would show sound from before it.
        source.setNextReadPosition (1500);
        EXPECT_TRUE (source.levels.getAll ({ 0, 2048 }).empty());
        EXPECT_TRUE (source.levels.getRecent ({ 0, 2048 }).empty());

        // Past the ring's end the newest entries are read, whatever was written before.
        TrackLevels ring;
        // Entry i covers ten samples from i * 10. The last 100 entries take the place of the first
        // 100, which covered 0 to 999.
        for (juce::int64 i = 0; i < (juce::int64) TrackLevels::capacity + 100; ++i)
            ring.add (i * 10, 10, 1, 0, i % 2 == 0 ? 0.25f : 0.5f);
        const auto newest = ((juce::int64) TrackLevels::capacity + 99) * 10;
        EXPECT_EQ (ring.getRecent ({ newest, newest + 10 }), ring.getAll ({ newest, newest + 10 }));
        // This range spans the last three entries. The levels alternate, so 0.5 is among them
        // whether the capacity is odd or even.
        EXPECT_FLOAT_EQ (ring.getRecent ({ newest - 20, newest + 10 }).at ({ 1, 0 }), 0.5f);
        EXPECT_TRUE (ring.getRecent ({ 0, 990 }).empty());                   // overwritten
    }

    TEST_F (DocumentAudioSourceTest, InsertChannelsCarryTheMainMixAndTheMatrixPlacesIt)
    {
        const auto audio = test::positionAudio (1, 500);
        play (test::stateOf (audio), { 0, 500 }, 4);
        source.setRoutes (mainRoute ({ 1, 2, 3 }));
        source.insertChannels = 1;
        auto b = pull (source, 4, 64, 1);
        // With an insert channel the main mix is held back from the outputs and goes to channel 6
        // instead, after 4 outputs and 2 tap channels.
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (b.getMagnitude (c, 0, 64), 0.0f);
        EXPECT_EQ (b.getSample (6, 10), audio.getSample (0, 10));

        // After the insert chain, the main channels reach the outputs exactly as without it.
        juce::AudioBuffer<float> main (b.getArrayOfWritePointers() + 6, 1, 64);
        juce::AudioBuffer<float> device (4, 64);
        // A new AudioBuffer holds undefined samples, and output 0 is expected to stay at zero.
        device.clear();
        source.addMainToOutputs (main, device, 0, 4, 64);
        EXPECT_EQ (device.getMagnitude (0, 0, 64), 0.0f);
        for (int c = 1; c < 4; ++c)
            EXPECT_EQ (device.getSample (c, 10), audio.getSample (0, 10));
    }
}

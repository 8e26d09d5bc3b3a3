/*
 * Checks speech detection, envelope building and the complete ducking edit against synthetic audio
 * whose levels and times are known exactly. The early tests follow the stages in turn: settings
 * are read, speech ranges are found in a guide, ranges become a gain envelope in dB, and envelopes
 * are summed. The fixture tests then run the whole edit on a 12 s document of constant level, so
 * that a gain change shows directly in the sample values. Results are read back from the
 * document's state, both with the voiceover on its own track and with it mixed into the main
 * audio.
 */
#include "audio/Mix.h"
#include "document/Document.h"
#include "processing/VoiceoverDucking.h"
#include "ProcessTestSupport.h"

#include <cmath>

namespace varn::test
{
    namespace
    {
        constexpr double rate = 8000.0;
        using Range = juce::Range<juce::int64>;

        // Rounds instead of truncating, so a time such as 1.25 s lands on frame 10000 even if the
        // product falls slightly short.
        juce::int64 at (double seconds) { return (juce::int64) std::llround (seconds * rate); }

        // Speech stand-ins: bursts of a 300 Hz tone at 0.5 over a floor of faint noise.
        juce::AudioBuffer<float> bursts (double seconds, std::initializer_list<std::pair<double, double>> spans,
                                         float floorLevel = 0.001f, int channels = 1)
        {
            // The fixed seed makes each call with the same arguments yield the same noise, so
            // levels near the detection threshold can't vary between runs.
            juce::Random random (3);
            return makeBuffer (channels, (int) at (seconds), [&] (int, int i)
            {
                // Spans are half-open: the frame at the end time already belongs to the noise
                // floor.
                for (const auto& [from, to] : spans)
                    if (i >= at (from) && i < at (to))
                        return 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * i / rate);
                return (double) floorLevel * (random.nextFloat() * 2.0 - 1.0);
            });
        }

        juce::AudioBuffer<float> constant (int channels, juce::int64 frames, float value)
        {
            return makeBuffer (channels, (int) frames, [&] (int, int) { return value; });
        }
    }

    TEST (VoiceoverDucking, SettingsReadTheNumberBeforeTheFirstBlank)
    {
        juce::NamedValueSet params;
        params.set ("depth", "-24 dB");
        params.set ("attack", "0.3 s");
        params.set ("gap", 2);
        params.set ("mixed", "no");
        const auto s = VoiceoverDucking::settingsFrom (params);
        EXPECT_FLOAT_EQ (s.depth, -24.0f);
        EXPECT_DOUBLE_EQ (s.attack, 0.3);
        EXPECT_DOUBLE_EQ (s.gap, 2.0);
        EXPECT_TRUE (s.mixed);
        // Release was not among the parameters, so this is its default showing through beside the
        // values that were set.
        EXPECT_DOUBLE_EQ (s.release, 1.0);

        const auto defaults = VoiceoverDucking::settingsFrom ({});
        EXPECT_FLOAT_EQ (defaults.depth, -18.0f);
        EXPECT_FALSE (defaults.mixed);
    }

    TEST (VoiceoverDucking, SpeechLiesBetweenPausesAsLongAsTheGap)
    {
        struct Case
        {
            float floorLevel;
            double secondBurst;
            std::vector<Range> expected;
        };

        for (const auto& c : {
                 // -60 dB under a -6 dB peak is a pause; the 1.5 s pause ends the first stretch.
                 Case { 0.001f, 3.5, { { at (1.0), at (2.0) }, { at (3.5), at (4.5) } } },
                 // A pause shorter than the gap does not.
                 Case { 0.001f, 2.5, { { at (1.0), at (3.5) } } },
                 // A floor at -30 dB is within 30 dB of the peak: all speech.
                 Case { 0.03f, 3.5, { { 0, at (6.0) } } },
             })
        {
            const auto guide = makeList (bursts (6.0, { { 1.0, 2.0 }, { c.secondBurst, c.secondBurst + 1.0 } }, c.floorLevel), rate);
            const auto speech = VoiceoverDucking::findSpeech (guide, 1.0, {});
            // Stops the test on a wrong count, because the loop below indexes both vectors by the
            // same i.
            ASSERT_EQ (speech.size(), c.expected.size()) << c.floorLevel << " " << c.secondBurst;
            for (size_t i = 0; i < speech.size(); ++i)
            {
                // The tolerance is 80 frames, or 10 ms, so detection may place its edges slightly
                // off the exact frame of the burst.
                EXPECT_NEAR ((double) speech[i].getStart(), (double) c.expected[i].getStart(), 0.01 * rate);
                EXPECT_NEAR ((double) speech[i].getEnd(), (double) c.expected[i].getEnd(), 0.01 * rate);
            }
        }

        EXPECT_TRUE (VoiceoverDucking::findSpeech (EditList::silence (1, rate, 8000), 1.0, {}).empty());
        // The guide does contain a burst here. The result is empty because a callback that returns
        // false ends the search, and no partial ranges come back.
        EXPECT_TRUE (VoiceoverDucking::findSpeech (makeList (bursts (3.0, { { 0.5, 1.0 } }), rate), 1.0,
                                                   [] (double) { return false; }).empty());
    }

    TEST (VoiceoverDucking, EnvelopesRampAroundSpeechAndMergeOverShortPauses)
    {
        // The expected points below follow from the defaults: full depth is reached 0.25 s before
        // speech after a 0.5 s ramp, is held 0.5 s beyond it, and is released over 1 s. For speech
        // at 2 to 3 s that gives 2 - 0.25 - 0.5 = 1.25 s for the first point and 3 + 0.5 + 1 = 4.5
        // s for the last.
        const VoiceoverDucking::Settings s;
        const auto length = at (20.0);

        // Speech from 2 to 3 s: down from 1.25 s, at depth from 1.75 s until 3.5 s, up at 4.5 s.
        const auto one = VoiceoverDucking::makeEnvelope ({ { at (2.0), at (3.0) } }, 0, s, rate, length);
        const std::vector<Breakpoint> expected { { at (1.25), 0.0f }, { at (1.75), -18.0f }, { at (3.5), -18.0f }, { at (4.5), 0.0f } };
        EXPECT_EQ (one.points, expected);

        // Two stretches 1.5 s apart duck as one.
        const auto two = VoiceoverDucking::makeEnvelope ({ { at (2.0), at (3.0) }, { at (4.5), at (5.0) } }, 0, s, rate, length);
        ASSERT_EQ (two.points.size(), 4u);
        EXPECT_EQ (two.points.back().position, at (6.5));
        // 3.75 s lies in the pause, after the first stretch's hold ends at 3.5 s. Without merging,
        // the release would already have lifted the gain to -13.5 dB here.
        EXPECT_FLOAT_EQ (two.getValueAt (at (3.75)), -18.0f);

        // Speech at the start, placed by the offset: the first points clamp to 0.
        const auto early = VoiceoverDucking::makeEnvelope ({ { 0, at (1.0) } }, at (0.5), s, rate, length);
        EXPECT_EQ (early.points[0].position, 0);
        // The offset moves speech to 0.5 s. The ramp would start at -0.25 s and is clamped, while
        // the point at full depth stays where it belongs, at 0.25 s (frame 2000).
        EXPECT_EQ (early.points[1].position, at (0.5) - at (0.25));
    }

    TEST (VoiceoverDucking, CombinedDucksAddDownToSilence)
    {
        const Envelope a ({ { 0, 0.0f }, { 100, -18.0f }, { 200, -18.0f }, { 300, 0.0f } });
        // Gains add in dB at equal positions. Halfway down the ramp each side is at -9 dB, which
        // makes -18 dB at frame 50.
        const auto doubled = VoiceoverDucking::combine (a, a);
        EXPECT_FLOAT_EQ (doubled.getValueAt (150), -36.0f);
        EXPECT_FLOAT_EQ (doubled.getValueAt (50), -18.0f);

        const Envelope deep ({ { 0, -40.0f }, { 100, -40.0f } });
        // The plain sum would be -80 dB; the result stops at the -60 dB floor.
        EXPECT_FLOAT_EQ (VoiceoverDucking::combine (deep, deep).getValueAt (50), -60.0f);

        // Positions of both sides appear once each.
        const Envelope b ({ { 150, -6.0f } });
        // A single point holds its value over the whole timeline, so b lowers a by 6 dB
        // everywhere. The points are 0, 100, 150, 200 and 300, with 150 coming from b.
        const auto merged = VoiceoverDucking::combine (a, b);
        ASSERT_EQ (merged.points.size(), 5u);
        EXPECT_FLOAT_EQ (merged.getValueAt (150), -24.0f);
        EXPECT_FLOAT_EQ (merged.getValueAt (300), -6.0f);
        // An empty envelope changes nothing, and the other side comes back with its points as they
        // were.
        EXPECT_EQ (VoiceoverDucking::combine ({}, b), b);
    }

    TEST (VoiceoverDucking, GuideAudioComesFromTheMainAudioATrackOrOneChannel)
    {
        Scratch scratch;
        // The left channel rises to 0.5 at frame 50 while the right stays at -0.5, so picking the
        // wrong channel below would show at once.
        DocumentState state (makeList (makeBuffer (2, 100, [] (int c, int i) { return c == 0 ? i * 0.01 : -0.5; }), rate), {});
        Track track;
        track.id = 3;
        track.audio = makeList (constant (1, 100, 0.25f), rate);
        state.tracks.push_back (track);

        // The number selects the guide: 0 is the main audio, a positive number is a track's ID,
        // and a negative one is the complement of a channel index, so ~1 means channel 1.
        EXPECT_EQ (VoiceoverDucking::getGuideAudio (state, 0, scratch.space, {}), state.audio);
        EXPECT_EQ (VoiceoverDucking::getGuideAudio (state, 3, scratch.space, {}), track.audio);
        EXPECT_FALSE (VoiceoverDucking::getGuideAudio (state, 4, scratch.space, {}));
        // Channel 2 doesn't exist in stereo audio. The smallest int is the extreme of the same
        // case, since its complement is the largest int.
        EXPECT_FALSE (VoiceoverDucking::getGuideAudio (state, ~2, scratch.space, {}));
        EXPECT_FALSE (VoiceoverDucking::getGuideAudio (state, std::numeric_limits<int>::min(), scratch.space, {}));

        const auto right = VoiceoverDucking::getGuideAudio (state, ~1, scratch.space, {});
        ASSERT_TRUE (right);
        ASSERT_EQ (right->getNumChannels(), 1);
        EXPECT_EQ (readAll (*right).getSample (0, 50), -0.5f);
    }

    //==============================================================================
    struct DuckingADocument : ::testing::Test
    {
        static constexpr float level = 0.4f;
        Scratch scratch;
        Document document { makeList (constant (2, at (12.0), level), rate), {} };
        // Speech at 1..2 s of the voiceover, placed at 3 s: the audio goes down from 3.25 s, is at
        // -18 dB from 3.75 to 5.5 s and back up at 6.5 s.
        const EditList voiceover = makeList (bursts (4.0, { { 1.0, 2.0 } }), rate);
        const juce::int64 insertAt = at (3.0);
        // -18 dB is a factor of about 0.126, which takes the level from 0.4 to about 0.05.
        const float ducked = level * std::pow (10.0f, -18.0f / 20.0f);

        // A null other stands for the fixture's own voiceover. The result and the error text are
        // handed through unchanged for the test to judge.
        bool apply (VoiceoverDucking::Settings settings, juce::String& error, const EditList* other = nullptr)
        {
            return VoiceoverDucking::apply (document, other != nullptr ? *other : voiceover, insertAt, settings,
                                            scratch.space, "Voiceover Ducking", {}, error);
        }
    };

    TEST_F (DuckingADocument, ANewTrackCarriesTheVoiceoverAndTheMainAudioIsDucked)
    {
        juce::String error;
        ASSERT_TRUE (apply ({}, error)) << error;

        const auto state = document.getState();
        ASSERT_EQ (state->tracks.size(), 1u);
        const auto& track = state->tracks[0];
        EXPECT_EQ (track.name, "Voiceover");
        // The track spans the whole document, with silence around the voiceover, and takes the
        // main audio's two channels although the voiceover is mono.
        EXPECT_EQ (track.audio.getLength(), state->audio.getLength());
        EXPECT_EQ (track.audio.getNumChannels(), 2);
        EXPECT_EQ (state->nextTrackId, track.id + 1);
        EXPECT_EQ (document.getHistory().back().name, "Voiceover Ducking");

        const auto trackAudio = readAll (track.audio);
        const auto source = readAll (voiceover);
        for (int i = 0; i < source.getNumSamples(); i += 97)
            ASSERT_EQ (trackAudio.getSample (1, (int) insertAt + i), source.getSample (0, i));
        EXPECT_EQ (trackAudio.getMagnitude (0, 0, (int) insertAt), 0.0f);

        // The main audio as played: down by the depth under the speech, unchanged elsewhere.
        juce::AudioBuffer<float> played (2, (int) state->audio.getLength());
        std::vector<float> temp;
        // Reads the main audio through its envelope; the duck is automation in this mode, so the
        // stored samples alone wouldn't show it.
        Mix::readAsEdited (*state, 0, played, 0, played.getNumSamples(), temp);

        struct Probe { double seconds; float expected; };
        // The probes sit just outside and just inside the ramps: 3.2 s is before the start at 3.25
        // s, and 5.4 s is before the release at 5.5 s.
        for (const auto& p : { Probe { 0.5, level }, Probe { 3.2, level }, Probe { 3.8, ducked }, Probe { 5.4, ducked },
                               Probe { 7.0, level }, Probe { 11.0, level } })
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR (played.getSample (c, (int) at (p.seconds)), p.expected, 1.0e-4f) << p.seconds;

        // One undo must remove both the track and the envelope, so the edit has to be committed as
        // a single step.
        ASSERT_TRUE (document.undo());
        EXPECT_TRUE (document.getState()->tracks.empty());
        EXPECT_TRUE (document.getState()->automation.isEmpty());
    }

    TEST_F (DuckingADocument, AnExistingVolumeEnvelopeAddsToTheDuck)
    {
        // Has to be set before the edit, which adds its duck to the envelope it finds: -6 - 18 =
        // -24 dB under the speech, and -6 dB where there is no duck.
        document.setEnvelope (0, volumeParam, Envelope ({ { 0, -6.0f } }), "Level");
        juce::String error;
        ASSERT_TRUE (apply ({}, error)) << error;

        const auto* volume = document.getState()->automation.find (0, volumeParam);
        ASSERT_NE (volume, nullptr);
        EXPECT_FLOAT_EQ (volume->getValueAt (at (5.0)), -24.0f);
        EXPECT_FLOAT_EQ (volume->getValueAt (at (1.0)), -6.0f);
    }

    TEST_F (DuckingADocument, MixedInTheVoiceoverRewritesOnlyTheDuckedRange)
    {
        const auto before = document.getState();
        VoiceoverDucking::Settings settings;
        settings.mixed = true;
        juce::String error;
        ASSERT_TRUE (apply (settings, error)) << error;

        const auto state = document.getState();
        EXPECT_TRUE (state->tracks.empty());
        EXPECT_TRUE (state->automation.isEmpty());
        ASSERT_EQ (state->audio.getLength(), before->audio.getLength());

        // The rewritten range runs from the insertion point to the voiceover's end (7 s).
        const auto& segments = state->audio.getSegments();
        // The pieces are the audio before 3 s, the rewritten 3 to 7 s and the audio after. The
        // ramps run from 3.25 to 6.5 s and so fit inside the middle piece.
        ASSERT_EQ (segments.size(), 3u);
        EXPECT_EQ (state->audio.getStarts()[1], insertAt);
        EXPECT_EQ (state->audio.getStarts()[2], at (7.0));
        // Audio outside the range still refers to the original workspace and is not copied.
        EXPECT_EQ (segments[0].workspace, before->audio.getSegments()[0].workspace);

        const auto out = readAll (state->audio);
        const auto source = readAll (voiceover);
        for (const double seconds : { 0.5, 3.2, 6.8, 11.0 })
            EXPECT_NEAR (out.getSample (0, (int) at (seconds)), level, 2.0e-3f) << seconds; // plus the voiceover's floor
        // Both times fall within the speech, where the output is the voiceover's sample plus the
        // ducked main audio. Channel 1 shows that the mono voiceover reaches the right side too.
        for (const double seconds : { 4.1, 4.6 })
        {
            const int i = (int) at (seconds);
            EXPECT_NEAR (out.getSample (1, i), source.getSample (0, i - (int) insertAt) + ducked, 1.0e-4f) << seconds;
        }
    }

    TEST_F (DuckingADocument, RefusalsLeaveTheDocumentAlone)
    {
        const auto before = document.getState();
        const auto otherRate = makeList (bursts (1.0, { { 0.2, 0.5 } }), 44100.0);
        const EditList empty (1, rate);

        struct Case { const EditList* voiceover; juce::int64 insertAt; const char* message; };
        // Insertion points must satisfy 0 <= position < length, so 12 s, the exact end of the
        // document, is refused as well as a negative frame.
        for (const auto& c : { Case { &empty, 0, "Copy the voiceover first" },
                               Case { &otherRate, 0, "sample rate isn't the document's" },
                               Case { &voiceover, at (12.0), "Put the insertion point" },
                               Case { &voiceover, -5, "Put the insertion point" } })
        {
            juce::String error;
            EXPECT_FALSE (VoiceoverDucking::apply (document, *c.voiceover, c.insertAt, {}, scratch.space, "Duck", {}, error));
            EXPECT_TRUE (error.contains (c.message)) << error;
            // Compares with the state taken before the calls, so a refusal may not even commit an
            // identical one.
            EXPECT_EQ (document.getState(), before);
        }

        juce::String error;
        EXPECT_FALSE (VoiceoverDucking::apply (document, voiceover, 0, {}, scratch.space, "Duck",
                                               [] (double) { return false; }, error));
        // A cancelled edit returns false like a refusal, but leaves the error empty, which is how
        // a caller tells the two apart.
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (document.getState(), before);
    }

    TEST_F (DuckingADocument, AVoiceoverPastTheEndIsCut)
    {
        // Placed at 3 s, this would run to 17 s. The edit must cut it at 12 s instead of
        // lengthening the document.
        const auto longer = makeList (bursts (14.0, { { 1.0, 2.0 } }), rate);
        juce::String error;
        ASSERT_TRUE (apply ({}, error, &longer)) << error;
        const auto state = document.getState();
        EXPECT_EQ (state->audio.getLength(), at (12.0));
        EXPECT_EQ (state->tracks[0].audio.getLength(), at (12.0));
    }
}

/*
 * Exercises conformAudio, which brings audio to a given sample rate and channel count, and the
 * converter that Document::paste uses for clips. Rate conversion reports progress up to 0.8 and
 * channel conversion from 0.8 on, and the tests tell the stages apart by those values. An empty
 * result with an empty error means cancelled; with a text it means failed. Converted audio goes to
 * the scratch space passed in, so pointing that at an unusable folder provokes the write failures.
 */
#include "processing/ConformAudio.h"

#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        struct Reports
        {
            std::vector<double> values;
            // The callback captures this object, so the Reports must outlive the conversion.
            // Returning true lets the work go on.
            ProgressCallback callback() { return [this] (double f) { values.push_back (f); return true; }; }
        };
    }

    TEST (ConformAudio, NewRateKeepsTheConvertedLength)
    {
        test::Scratch scratch;
        const auto audio = test::makeList (test::noise (2, 44100), 44100.0);
        Reports reports;
        juce::String error;
        const auto result = conformAudio (audio, 48000.0, 2, scratch.space, reports.callback(), error);
        ASSERT_TRUE (result.has_value()) << error;
        // One second at 44100 Hz must be one second at 48000 Hz, to the exact frame.
        EXPECT_EQ (result->getLength(), 48000);
        EXPECT_EQ (result->getSampleRate(), 48000.0);
        EXPECT_EQ (result->getNumChannels(), 2);
        ASSERT_FALSE (reports.values.empty());
        // The rate stage stays within its share up to 0.8 even when no channel stage follows.
        for (double f : reports.values)
            EXPECT_LE (f, 0.8);

        // Both conversions at once: the channel stage reports from 0.8 on.
        Reports both;
        const auto mono = conformAudio (audio, 22050.0, 1, scratch.space, both.callback(), error);
        ASSERT_TRUE (mono.has_value());
        EXPECT_EQ (mono->getLength(), 22050);
        EXPECT_EQ (mono->getNumChannels(), 1);
        EXPECT_GE (both.values.back(), 0.8);
    }

    TEST (ConformAudio, EqualRatesAndChannelsCopy)
    {
        test::Scratch scratch;
        const double rate = 44100.0;
        const auto audio = test::makeList (test::noise (2, 500), rate);
        juce::String error;
        // The requested rate differs from 44100 in the last bit of the double. It must count as
        // equal; resampling for such a difference would alter the audio.
        const auto same = conformAudio (audio, rate * (1.0 + std::numeric_limits<double>::epsilon()), 2, scratch.space, {}, error);
        ASSERT_TRUE (same.has_value());
        EXPECT_TRUE (*same == audio);

        Reports reports;
        const auto mono = conformAudio (audio, rate, 1, scratch.space, reports.callback(), error);
        ASSERT_TRUE (mono.has_value());
        ASSERT_FALSE (reports.values.empty());
        // The rate stage is skipped, yet progress starts at 0.8 and not at zero, because the
        // channel stage keeps its fixed share.
        EXPECT_EQ (reports.values.front(), 0.8);
        const auto in = test::readAll (audio), out = test::readAll (*mono);
        EXPECT_FLOAT_EQ (out.getSample (0, 77), 0.5f * (in.getSample (0, 77) + in.getSample (1, 77)));
    }

    TEST (ConformAudio, SurroundFoldsDownByItsSpeakers)
    {
        test::Scratch scratch;
        const float values[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.15f };   // L R C LFE Ls Rs
        const auto surround = test::makeList (test::makeBuffer (6, 100, [&] (int c, int) { return values[c]; }), 48000.0);
        juce::String error;
        const auto stereo = conformAudio (surround, 48000.0, 2, scratch.space, {}, error);
        ASSERT_TRUE (stereo.has_value());
        // The weights 1, 0.7071 and 0.7071 are scaled to add up to one, so k is about 0.414. Left
        // becomes 0.414 * (0.1 + 0.212 + 0.035), about 0.144. The LFE value of 0.4 enters neither
        // side.
        const float k = 1.0f / (1.0f + 2.0f * 0.7071f);
        const auto out = test::readAll (*stereo);
        EXPECT_NEAR (out.getSample (0, 50), k * (0.1f + 0.7071f * 0.3f + 0.7071f * 0.05f), 1e-4f);
        EXPECT_NEAR (out.getSample (1, 50), k * (0.2f + 0.7071f * 0.3f + 0.7071f * 0.15f), 1e-4f);
    }

    TEST (ConformAudio, FailuresAndCancelsGiveNothing)
    {
        test::Scratch scratch;
        const auto audio = test::makeList (test::noise (1, 2000), 44100.0);
        juce::String error;

        // This call needs only the rate stage and the next one only the channel stage, so
        // cancelling is checked in both.
        EXPECT_FALSE (conformAudio (audio, 48000.0, 1, scratch.space, [] (double) { return false; }, error).has_value());
        EXPECT_TRUE (error.isEmpty());
        EXPECT_FALSE (conformAudio (audio, 44100.0, 2, scratch.space, [] (double) { return false; }, error).has_value());
        EXPECT_TRUE (error.isEmpty());

        EXPECT_FALSE (conformAudio (audio, 0.0, 1, scratch.space, {}, error).has_value());
        EXPECT_TRUE (error.isNotEmpty());

        // A folder can't be created beneath an ordinary file, so nothing can be written to this
        // scratch space.
        const auto notAFolder = scratch.folder.file ("file");
        ASSERT_TRUE (notAFolder.replaceWithText ("x"));
        ScratchSpace broken (notAFolder.getChildFile ("inside"));
        // The zero rate above left a text in error. Without clearing it, a conversion that failed
        // silently could go unnoticed.
        error.clear();
        EXPECT_FALSE (conformAudio (audio, 44100.0, 2, broken, {}, error).has_value());
        EXPECT_EQ (error, "Varn couldn't convert the audio's channels. The scratch disk may be full.");
        error.clear();
        EXPECT_FALSE (conformAudio (audio, 48000.0, 1, broken, {}, error).has_value());
        EXPECT_TRUE (error.isNotEmpty());
    }

    TEST (ConformAudio, PasteConvertsTheClipForATrack)
    {
        test::Scratch scratch;
        DocumentState state (test::makeList (test::noise (2, 400)), {});
        state.tracks.push_back ({ 1, "mono", test::makeList (test::noise (1, 400, 2)), {} });
        // Track 1 is added by hand, so the next id has to be moved past it.
        state.nextTrackId = 2;
        Document document (std::move (state));
        // The document keeps using this scratch space, which is declared first and therefore
        // destroyed after the document.
        document.setAppContext (nullptr, &scratch.space);
        document.channelConverter = pasteChannelConverter();
        // With blending off, the samples around the insertion are not cross-faded and can be
        // predicted exactly.
        document.blendSettings.enabled = false;
        document.setSelectedTracks ({ 1 });

        Clip clip;
        clip.audio = test::makeList (test::makeBuffer (2, 50, [] (int c, int) { return c == 0 ? 0.5f : 0.25f; }));
        juce::String error;
        ASSERT_TRUE (document.paste (clip, { 100, 100 }, "Insert", true, error)) << error;
        const auto track = test::readAll (document.getState()->tracks[0].audio);
        // An empty range at 100 inserts the 50 frames: 400 + 50 = 450. Frame 120 lies inside them
        // and holds the average of 0.5 and 0.25.
        EXPECT_EQ (track.getNumSamples(), 450);
        EXPECT_FLOAT_EQ (track.getSample (0, 120), 0.375f);
    }
}

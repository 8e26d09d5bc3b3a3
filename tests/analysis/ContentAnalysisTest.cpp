#include "analysis/core/ContentAnalysis.h"

#include "AnalysisTestSupport.h"
#include "LoudnessReference.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varn
{
    namespace
    {
        std::optional<ContentAnalysis> analyseAll (const EditList& list, const juce::StringArray& names = {})
        {
            return ContentAnalysis::analyse (list, { 0, list.getLength() }, {}, names);
        }

        /** The loudest 3 s short-term loudness by libebur128, measured every 100 ms. */
        double referenceMaxShortTerm (const juce::AudioBuffer<float>& b, double rate)
        {
            auto* st = ebur128_init ((unsigned) b.getNumChannels(), (unsigned long) rate, EBUR128_MODE_S);
            if (b.getNumChannels() == 6)
            {
                const int layout[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER,
                                       EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
                for (unsigned c = 0; c < 6; ++c)
                    ebur128_set_channel (st, c, layout[c]);
            }

            const auto step = (int) std::lround (rate * 0.1);
            std::vector<float> interleaved ((size_t) (b.getNumChannels() * step));
            double best = -HUGE_VAL;
            for (int s = 0, n = 0; s + step <= b.getNumSamples(); s += step, ++n)
            {
                for (int i = 0; i < step; ++i)
                    for (int c = 0; c < b.getNumChannels(); ++c)
                        interleaved[(size_t) (i * b.getNumChannels() + c)] = b.getSample (c, s + i);
                ebur128_add_frames_float (st, interleaved.data(), (size_t) step);
                double value = 0;
                if (n >= 29 && ebur128_loudness_shortterm (st, &value) == EBUR128_SUCCESS)
                    best = std::max (best, value);
            }
            ebur128_destroy (&st);
            return best;
        }

        juce::File makeWithSox (const test::TempFolder& folder, const juce::String& name, const juce::StringArray& arguments)
        {
            const auto file = folder.file (name);
            juce::StringArray command { "/usr/bin/sox" };
            command.addArray (arguments);
            command.set (command.indexOf ("OUT"), file.getFullPathName());
            juce::String output;
            EXPECT_TRUE (test::runTool (command, &output)) << output;
            return file;
        }

        juce::File speechFile (const test::TempFolder& folder)
        {
            const auto file = folder.file ("speech.wav");
            EXPECT_TRUE (test::runTool ({ "/usr/bin/espeak-ng", "-w", file.getFullPathName(),
                                          "The quick brown fox jumps over the lazy dog. Speech is a sequence of sounds "
                                          "made by the voice. We measure how the pitch of the voice moves over a short "
                                          "paragraph, then compare it with another tracker." }));
            return file;
        }

        float median (std::vector<float> values)
        {
            std::sort (values.begin(), values.end());
            return values.empty() ? 0.0f : values[(values.size() - 1) / 2];
        }
    }

    TEST (ContentAnalysis, LoudnessAgreesWithTheReferenceMeter)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/espeak-ng"))
            GTEST_SKIP() << "sox or espeak-ng is missing";

        test::TempFolder folder;
        const double rate = 48000.0;

        auto sine = test::readAudioFile (makeWithSox (folder, "sine.wav", { "-n", "-r", "48000", "-c", "1", "-b", "24", "OUT",
                                                                            "synth", "10", "sine", "1000", "vol", "-20dB" }));
        juce::AudioBuffer<float> sineInOne (2, sine.buffer.getNumSamples());
        sineInOne.clear();
        sineInOne.copyFrom (0, 0, sine.buffer, 0, 0, sine.buffer.getNumSamples());

        auto stepping = test::pinkNoise (2, (int) rate * 12, 1.0f, 3);
        stepping.applyGain (0, (int) rate * 6, 0.7f);
        stepping.applyGain ((int) rate * 6, (int) rate * 6, 0.7f * 0.0316f);   // 30 dB down

        struct Case { const char* name; juce::AudioBuffer<float> audio; double rate; juce::StringArray names; };
        std::vector<Case> cases;
        cases.push_back ({ "mono sine", sine.buffer, sine.sampleRate, {} });
        cases.push_back ({ "sine in one of two", sineInOne, sine.sampleRate, {} });
        cases.push_back ({ "stereo pink", test::pinkNoise (2, (int) rate * 8, 0.5f, 1), rate, {} });
        const auto speech = test::readAudioFile (speechFile (folder));
        cases.push_back ({ "speech", speech.buffer, speech.sampleRate, {} });
        cases.push_back ({ "5.1 noise", test::pinkNoise (6, (int) rate * 6, 0.4f, 2), rate,
                           juce::StringArray { "L", "R", "C", "LFE", "Ls", "Rs" } });
        cases.push_back ({ "stepping programme", stepping, rate, {} });

        for (auto& c : cases)
        {
            const auto a = analyseAll (test::listOf (c.audio, c.rate), c.names);
            ASSERT_TRUE (a.has_value());
            EXPECT_NEAR (a->integratedLufs, test::referenceLoudness (c.audio, c.rate), 0.1) << c.name;
            EXPECT_NEAR (a->maxShortTermLufs, referenceMaxShortTerm (c.audio, c.rate), 0.1) << c.name;
        }

        EXPECT_NEAR (analyseAll (test::listOf (sine.buffer, sine.sampleRate))->integratedLufs, -23.0, 0.05);
    }

    TEST (ContentAnalysis, EdgeCases)
    {
        const auto silence = analyseAll (EditList::silence (2, 44100.0, 441000));
        ASSERT_TRUE (silence.has_value());
        EXPECT_EQ (silence->frames.size(), 1000u);
        EXPECT_TRUE (std::all_of (silence->frames.begin(), silence->frames.end(),
                                  [] (auto& f) { return f.level == -144.0f && f.pitch == 0.0f; }));
        EXPECT_EQ (silence->segments.size(), 10u);
        EXPECT_TRUE (std::all_of (silence->segments.begin(), silence->segments.end(),
                                  [] (auto& s) { return s.kind == ContentAnalysis::silence; }));
        EXPECT_EQ (silence->dominantKind, ContentAnalysis::silence);
        EXPECT_EQ (silence->noiseFloorDb, -144.0f);
        EXPECT_EQ (silence->speechLevelDb, -144.0f);
        EXPECT_EQ (silence->peakDb, -144.0f);
        EXPECT_EQ (silence->integratedLufs, -144.0f);
        for (auto b : silence->bandBalance)
            EXPECT_EQ (b, -144.0f);
        EXPECT_EQ (silence->humFrequency, 0.0f);
        EXPECT_EQ (silence->pitchMedian, 0.0f);
        EXPECT_EQ (silence->voice, ContentAnalysis::none);
        EXPECT_TRUE (silence->speechRanges.empty());
        EXPECT_EQ (silence->getSilences (1.0), (std::vector<juce::Range<juce::int64>> { { 0, 441000 } }));

        // A click track (a 20 ms hit every half second, digital silence between) is sound, not silence.
        juce::AudioBuffer<float> clicks (1, 441000);
        clicks.clear();
        for (int at = 0; at + 882 <= clicks.getNumSamples(); at += 22050)
            for (int i = 0; i < 882; ++i)
                clicks.setSample (0, at + i, (i / 22) % 2 == 0 ? 0.8f : -0.8f);
        const auto clickTrack = analyseAll (test::listOf (clicks, 44100.0));
        EXPECT_TRUE (clickTrack->getSilences (1.0).empty());
        EXPECT_NE (clickTrack->dominantKind, ContentAnalysis::silence);

        // Frames of 10 ms: the last may be a single sample; the range is clamped to the audio.
        EXPECT_EQ (analyseAll (EditList::silence (1, 44100.0, 441))->frames.size(), 1u);
        EXPECT_EQ (analyseAll (EditList::silence (1, 44100.0, 442))->frames.size(), 2u);
        const auto clamped = ContentAnalysis::analyse (EditList::silence (1, 44100.0, 1000), { -50, 5000 }, {}, {});
        EXPECT_EQ (clamped->range, juce::Range<juce::int64> (0, 1000));
        const auto empty = ContentAnalysis::analyse (EditList::silence (1, 44100.0, 1000), { 800, 700 }, {}, {});
        EXPECT_TRUE (empty->frames.empty());
        EXPECT_EQ (empty->crestDb, 0.0f);

        // Clipped runs: five samples at full scale count once per channel.
        for (int channels : { 1, 2 })
        {
            juce::AudioBuffer<float> clipped (channels, 44100);
            clipped.clear();
            for (int c = 0; c < channels; ++c)
                for (int i = 1000; i < 1005; ++i)
                    clipped.setSample (c, i, 1.0f);
            const auto a = analyseAll (test::listOf (clipped, 44100.0));
            EXPECT_EQ (a->clipCount, channels);
            EXPECT_NEAR (a->peakDb, 0.0f, 1.0e-6);
        }

        // Cancelling at the first progress call gives nothing.
        EXPECT_FALSE (ContentAnalysis::analyse (EditList::silence (1, 44100.0, 441000), { 0, 441000 },
                                                [] (double) { return false; }, {}).has_value());

        // A DC offset in one channel.
        juce::AudioBuffer<float> offset (2, 48000);
        offset.clear();
        for (int i = 0; i < 48000; ++i)
            offset.setSample (1, i, 0.125f);
        EXPECT_NEAR (analyseAll (test::listOf (offset, 48000.0))->dcOffset, 0.125f, 1.0e-6);
    }

    TEST (ContentAnalysis, FindsMainsHumUnderNoise)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";

        test::TempFolder folder;
        const auto noise = makeWithSox (folder, "noise.wav", { "-n", "-r", "44100", "-c", "1", "OUT",
                                                               "synth", "6", "pinknoise", "vol", "-30dB" });

        struct Case { const char* hum; const char* seconds; float expected; };
        for (const auto& c : { Case { "50", "6", 50.0f }, Case { "60", "6", 60.0f }, Case { "50", "0.9", 0.0f } })
        {
            const auto sine = makeWithSox (folder, juce::String ("sine") + c.hum + ".wav",
                                           { "-n", "-r", "44100", "-c", "1", "OUT", "synth", "6", "sine", c.hum, "vol", "-20dB" });
            const auto mixed = makeWithSox (folder, "mixed.wav", { "-m", noise.getFullPathName(), sine.getFullPathName(),
                                                                   "OUT", "trim", "0", c.seconds });
            const auto a = analyseAll (test::readAudioFile (mixed).list());
            ASSERT_TRUE (a.has_value());
            EXPECT_EQ (a->humFrequency, c.expected) << c.hum << " Hz over " << c.seconds << " s";
            if (c.expected > 0.0f)
            {
                EXPECT_GT (a->humLevelDb, 12.0f);
            }
        }

        const auto plain = analyseAll (test::readAudioFile (noise).list());
        EXPECT_EQ (plain->humFrequency, 0.0f);
        EXPECT_EQ (plain->dominantKind, ContentAnalysis::noise);
    }

    TEST (ContentAnalysis, TellsSpeechFromMusicAndFollowsTheVoice)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/espeak-ng") || ! test::hasTool ("/usr/bin/aubio"))
            GTEST_SKIP() << "sox, espeak-ng or aubio is missing";

        test::TempFolder folder;
        const auto file = speechFile (folder);
        const auto speech = analyseAll (test::readAudioFile (file).list());
        ASSERT_TRUE (speech.has_value());
        EXPECT_EQ (speech->dominantKind, ContentAnalysis::speech);
        EXPECT_NE (speech->voice, ContentAnalysis::none);
        EXPECT_FALSE (speech->speechRanges.empty());
        EXPECT_GT (speech->speechLevelDb, -40.0f);

        juce::String lines;
        ASSERT_TRUE (test::runTool ({ "/usr/bin/aubio", "pitch", "-m", "yin", "-u", "Hz", "-i", file.getFullPathName() }, &lines));
        std::vector<float> reference;
        for (auto& line : juce::StringArray::fromLines (lines))
        {
            const auto pitch = juce::StringArray::fromTokens (line, " \t", "")[1].getFloatValue();
            if (pitch > 50.0f && pitch < 500.0f)
                reference.push_back (pitch);
        }
        ASSERT_FALSE (reference.empty());
        EXPECT_NEAR (speech->pitchMedian, median (reference), 0.15f * median (reference));

        // Three plucked notes at once, restruck every half second: music.
        const auto triad = makeWithSox (folder, "triad.wav", { "-r", "44100", "-c", "3", "-n", "-c", "1", "OUT", "synth", "0.5",
                                                               "pluck", "C4", "pluck", "E4", "pluck", "G4", "remix", "-",
                                                               "repeat", "15", "norm", "-6" });
        const auto music = analyseAll (test::readAudioFile (triad).list());
        EXPECT_EQ (music->dominantKind, ContentAnalysis::music);
        EXPECT_TRUE (music->speechRanges.empty());
    }
}

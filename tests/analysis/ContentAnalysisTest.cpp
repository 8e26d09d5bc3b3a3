/*
 * Measures test signals with the content analysis and holds the figures against other meters or
 * known values. Signals are built in memory or by sox and espeak-ng, wrapped in an edit list and
 * mostly analysed from end to end through one shared helper; libebur128 and aubio supply reference
 * loudness and pitch. Tests that cannot do without an external program skip themselves when it is
 * not installed. The later cases set speech, music, repeated hits and mains hum against each
 * other, and on Linux the same audio is analysed on several cores and on one, with the results
 * compared bit for bit.
 */
#include "processing/analysis/ContentAnalysis.h"

#include "AnalysisTestSupport.h"
#include "LoudnessReference.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#if JUCE_LINUX
 #include <sched.h>
#endif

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
                // Left, right, centre, LFE, left and right surround: the order of the names given
                // to the 5.1 case. The LFE channel is marked unused because it takes no part in
                // the loudness measure, and the surrounds need their own roles because they are
                // weighted higher.
                const int layout[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER,
                                       EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
                for (unsigned c = 0; c < 6; ++c)
                    ebur128_set_channel (st, c, layout[c]);
            }

            // Feeds 100 ms at a time, 4800 frames at 48 kHz, which sets how often the short-term
            // value is read. A last piece shorter than that is left out.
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
                // The window is 3 s, so it is first full after 30 blocks, when n is 29; earlier
                // values would average in the emptiness before the start. Audio shorter than 3 s
                // leaves minus infinity.
                if (n >= 29 && ebur128_loudness_shortterm (st, &value) == EBUR128_SUCCESS)
                    best = std::max (best, value);
            }
            ebur128_destroy (&st);
            return best;
        }

        // Runs sox with the argument that reads OUT replaced by the path of the named file in the
        // folder. The arguments must hold OUT as an element of its own, at the place where sox
        // expects its output. A name used twice overwrites the earlier file, so that one has to be
        // read first.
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

        // Sorts its own copy and takes the lower of the middle two when the count is even: of four
        // values, the one at index (4 - 1) / 2 = 1. An empty vector gives 0 and never reaches the
        // index, where size minus one would wrap round.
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
        // The same sine with a silent second channel. Loudness adds up the channels' energies and
        // does not average them, so the silent one should not lower the figure.
        juce::AudioBuffer<float> sineInOne (2, sine.buffer.getNumSamples());
        sineInOne.clear();
        sineInOne.copyFrom (0, 0, sine.buffer, 0, 0, sine.buffer.getNumSamples());

        // Six loud seconds, then six that are 30 dB quieter (a factor of 0.0316). The integrated
        // measure drops blocks more than 10 LU below the mean, so the quiet half must not count:
        // averaging it in would read about 3 dB low, far outside the tolerance of 0.1.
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

        // A sine with a peak of -20 dB has an RMS 3 dB lower, and at 1 kHz in a single channel its
        // loudness is the same number, -23 LUFS. This checks against a known figure, apart from
        // the reference library.
        EXPECT_NEAR (analyseAll (test::listOf (sine.buffer, sine.sampleRate))->integratedLufs, -23.0, 0.05);
    }

    TEST (ContentAnalysis, EdgeCases)
    {
        // Ten seconds of silence: 441000 samples at 44.1 kHz make 1000 frames of 10 ms and ten
        // segments, which getSilences still returns as one range. Levels rest at -144 instead of
        // minus infinity, and pitch and hum at 0, which stands for none found.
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
        // A hit is 882 samples of a square wave that flips every 22 samples, about 1 kHz. The gaps
        // of 480 ms stay below the 1 s asked of getSilences, so no silence is listed although most
        // samples are zero. The bound on at keeps the last hit inside the buffer.
        for (int at = 0; at + 882 <= clicks.getNumSamples(); at += 22050)
            for (int i = 0; i < 882; ++i)
                clicks.setSample (0, at + i, (i / 22) % 2 == 0 ? 0.8f : -0.8f);
        const auto clickTrack = analyseAll (test::listOf (clicks, 44100.0));
        EXPECT_TRUE (clickTrack->getSilences (1.0).empty());
        EXPECT_NE (clickTrack->dominantKind, ContentAnalysis::silence);
        EXPECT_EQ (clickTrack->speechFraction, 0.0f) << "nor speech, to be transcribed";

        // Frames of 10 ms: the last may be a single sample; the range is clamped to the audio.
        EXPECT_EQ (analyseAll (EditList::silence (1, 44100.0, 441))->frames.size(), 1u);
        EXPECT_EQ (analyseAll (EditList::silence (1, 44100.0, 442))->frames.size(), 2u);
        const auto clamped = ContentAnalysis::analyse (EditList::silence (1, 44100.0, 1000), { -50, 5000 }, {}, {});
        EXPECT_EQ (clamped->range, juce::Range<juce::int64> (0, 1000));
        // juce::Range raises an end below its start to the start, so this is the empty range at
        // 800. It gives a result with no frames, where a cancel gives no result, and a crest of 0.
        const auto empty = ContentAnalysis::analyse (EditList::silence (1, 44100.0, 1000), { 800, 700 }, {}, {});
        EXPECT_TRUE (empty->frames.empty());
        EXPECT_EQ (empty->crestDb, 0.0f);

        // Clipped runs: five samples at full scale count once per channel.
        for (int channels : { 1, 2 })
        {
            // Samples 1000 to 1004 sit at full scale. The run counts once, not five times, in each
            // channel: 1 for mono, 2 for stereo. A peak of 1.0 is 0 dB.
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
        // The offset lies in the second channel alone and is reported in full; a mean over both
        // channels would give 0.0625.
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
        // The last case keeps 0.9 s of the kind of mix that is found to hum over 6 s: so short a
        // piece is not to be called a hum.
        for (const auto& c : { Case { "50", "6", 50.0f }, Case { "60", "6", 60.0f }, Case { "50", "0.9", 0.0f } })
        {
            const auto sine = makeWithSox (folder, juce::String ("sine") + c.hum + ".wav",
                                           { "-n", "-r", "44100", "-c", "1", "OUT", "synth", "6", "sine", c.hum, "vol", "-20dB" });
            // Without explicit volumes sox scales both inputs of a mix by one half, so each drops
            // by 6 dB but the 10 dB between their vol settings is kept.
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
        // Each line from aubio holds a time and a pitch. An index past the end of a StringArray
        // gives an empty string, so a line without a second field reads as 0 and is left out, as
        // are stray values outside 50 to 500 Hz.
        for (auto& line : juce::StringArray::fromLines (lines))
        {
            const auto pitch = juce::StringArray::fromTokens (line, " \t", "")[1].getFloatValue();
            if (pitch > 50.0f && pitch < 500.0f)
                reference.push_back (pitch);
        }
        // An empty reference would give a median of 0 and leave a tolerance of 0. The tolerance is
        // relative: 18 Hz for a median of 120 Hz.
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

    // A steady train of identical hits repeats itself, which speech never does, and its harmonics
    // land on the mains frequencies only while a hit sounds; speech of several voices and rates,
    // with pauses or over noise, stays speech, and a steady hum stays hum, over hits or a voice.
    TEST (ContentAnalysis, AStrainOfIdenticalHitsIsNeitherSpeechNorHum)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/espeak-ng"))
            GTEST_SKIP() << "sox or espeak-ng is missing";

        test::TempFolder folder;
        const auto speak = [&] (const char* name, juce::StringArray voice, const char* text)
        {
            const auto file = folder.file (name);
            voice.insert (0, "/usr/bin/espeak-ng");
            voice.addArray ({ "-w", file.getFullPathName(), text });
            EXPECT_TRUE (test::runTool (voice));
            return file.getFullPathName();
        };
        // A pluck of 0.05 s and 0.45 s of padding make a beat of half a second; 19 repeats bring
        // the train to 10 s, every hit a copy of the first.
        const auto click = makeWithSox (folder, "click.wav", { "-n", "-r", "44100", "OUT", "synth", "0.05", "pluck", "C5",
                                                               "pad", "0", "0.45", "repeat", "19" }).getFullPathName();
        const auto paragraph = speak ("paragraph.wav", {}, "The quick brown fox jumps over the lazy dog. Speech is a sequence "
                                                           "of sounds made by the voice, and we measure how it moves.");
        const auto slow = speak ("slow.wav", { "-v", "en+f3", "-s", "120" },
                                 "Hello there. This is a slower voice... with pauses. And then it goes on, about the weather.");
        const auto fast = speak ("fast.wav", { "-v", "de", "-s", "220" },
                                 "Guten Tag, dies ist eine schnelle Stimme. Sie spricht ohne viele Pausen und erzaehlt "
                                 "eine lange Geschichte ueber den Winter.");
        const auto gaps = speak ("gaps.wav", { "-v", "en+m7", "-s", "90", "-g", "20" }, "Slow. Words. With. Long. Gaps. Between. Them.");
        // 22050 Hz matches the rate of the espeak-ng files, because sox mixes inputs of equal
        // rates only. For the same reason the hum laid under the 44.1 kHz clicks is made at 44100.
        const auto noise = makeWithSox (folder, "noise.wav", { "-n", "-r", "22050", "OUT", "synth", "12", "pinknoise", "vol", "-40dB" });
        const auto hum60 = makeWithSox (folder, "hum60.wav", { "-n", "-r", "22050", "OUT", "synth", "12", "sine", "60", "vol", "-35dB" });

        struct Case { const char* name; juce::StringArray sox; bool speech; float hum; };
        // An argument that starts with a bar is a command sox runs itself, reading its output as
        // another input. A mix lasts as long as its longest input, here 12 s of noise or hum, so
        // trim sets the length of the two speech mixes, 8 s and 10 s.
        const Case cases[] {
            { "click train", { click, "OUT" }, false, 0.0f },
            { "plucked chord train", { "-r", "44100", "-c", "3", "-n", "-c", "1", "OUT", "synth", "0.1", "pluck", "C4", "pluck", "E4",
                                       "pluck", "G4", "remix", "-", "pad", "0", "0.4", "repeat", "19", "norm", "-6" }, false, 0.0f },
            { "click train over a 50 Hz hum", { "-m", click, "|sox -n -r 44100 -p synth 10 sine 50 vol -45dB", "OUT" }, false, 50.0f },
            { "espeak-ng paragraph", { paragraph, "OUT" }, true, 0.0f },
            { "slow voice with pauses", { slow, "OUT" }, true, 0.0f },
            { "fast voice", { fast, "OUT" }, true, 0.0f },
            { "words with long gaps", { gaps, "OUT" }, true, 0.0f },
            { "speech over quiet noise", { "-m", paragraph, noise.getFullPathName(), "OUT", "trim", "0", "8" }, true, 0.0f },
            { "speech over a 60 Hz hum and noise", { "-m", slow, hum60.getFullPathName(), noise.getFullPathName(), "OUT", "trim", "0", "10" },
              true, 60.0f },
        };

        for (const auto& c : cases)
        {
            const auto a = analyseAll (test::readAudioFile (makeWithSox (folder, "case.wav", c.sox)).list());
            ASSERT_TRUE (a.has_value());
            // Speech need not fill the file, since pauses may count against it, so over half is
            // enough; for the hits even a small share of speech is wrong, and the figure must be
            // exactly 0.
            if (c.speech)
            {
                EXPECT_EQ (a->dominantKind, ContentAnalysis::speech) << c.name;
                EXPECT_GT (a->speechFraction, 0.5f) << c.name;
            }
            else
            {
                EXPECT_EQ (a->speechFraction, 0.0f) << c.name;
                EXPECT_EQ (a->dominantKind, ContentAnalysis::music) << c.name;
            }
            EXPECT_EQ (a->humFrequency, c.hum) << c.name;
        }
    }

    // A steady mains hum the analysis finds is no voice: under speech it leaves the voice's pitch
    // where it was without it, for a lower and a higher voice, both mains and several levels.
    TEST (ContentAnalysis, AVoicesPitchIsNotTheHumUnderIt)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/espeak-ng"))
            GTEST_SKIP() << "sox or espeak-ng is missing";

        test::TempFolder folder;
        struct Voice { const char* name; juce::StringArray arguments; };
        const Voice voices[] { { "lower voice", { "-v", "en", "-s", "150" } }, { "higher voice", { "-v", "en+f3", "-s", "140" } },
                               { "low voice", { "-v", "en+m3", "-p", "30" } } };
        for (const auto& voice : voices)
        {
            const auto said = folder.file ("said.wav");
            auto command = voice.arguments;
            command.insert (0, "/usr/bin/espeak-ng");
            command.addArray ({ "-w", said.getFullPathName(), "The weather was fine all week, and then it rained on the "
                                                              "morning of the race. Nobody minded, and we ran anyway." });
            ASSERT_TRUE (test::runTool (command));
            const auto clean = analyseAll (test::readAudioFile (said).list());
            ASSERT_TRUE (clean.has_value());
            // A baseline of 0 would make the 4 % tolerance below 0 as well and leave no voice to
            // compare.
            ASSERT_GT (clean->pitchMedian, 0.0f) << voice.name;

            for (const auto* mains : { "50", "60" })
                for (const auto* level : { "-30", "-36", "-42" })
                {
                    // The explicit volume of 1 for both inputs stops sox from halving them, so the
                    // voice stays at its baseline level and the hum at the level named in the
                    // message.
                    const auto hummed = makeWithSox (folder, "hummed.wav", { "-m", "-v", "1", said.getFullPathName(), "-v", "1",
                                                                             juce::String ("|sox -n -r 22050 -p synth 9 sine ") + mains
                                                                                 + " vol " + level + "dB", "OUT" });
                    const auto a = analyseAll (test::readAudioFile (hummed).list());
                    ASSERT_TRUE (a.has_value());
                    const auto what = juce::String (voice.name) + " over " + mains + " Hz at " + level + " dBFS";
                    EXPECT_EQ (a->humFrequency, juce::String (mains).getFloatValue()) << what;
                    // For a median of 120 Hz the tolerance is 4.8 Hz, so one drawn off towards 50
                    // or 60 Hz would show.
                    EXPECT_NEAR (a->pitchMedian, clean->pitchMedian, 0.04f * clean->pitchMedian) << what;
                    EXPECT_EQ (a->voice, clean->voice) << what;
                }
        }
    }

   #if JUCE_LINUX
    namespace
    {
        /** The first field in which two analyses differ, to the bit; empty when none does. */
        juce::String firstDifference (const ContentAnalysis& a, const ContentAnalysis& b)
        {
            // Compares raw bytes, so 0 and -0 count as different and equal NaN patterns as the
            // same. Padding would be compared too, so a type passed here must have none left
            // unset. Given an array, sizeof covers all of it.
            const auto same = [] (const auto& x, const auto& y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
            if (a.frames.size() != b.frames.size())
                return "frame count";
            for (size_t n = 0; n < a.frames.size(); ++n)
                if (! same (a.frames[n], b.frames[n]))
                    return "frame " + juce::String ((int) n);
            if (a.segments.size() != b.segments.size() || a.speechRanges != b.speechRanges)
                return "segments or speech ranges";
            for (size_t n = 0; n < a.segments.size(); ++n)
                if (a.segments[n].range != b.segments[n].range || a.segments[n].kind != b.segments[n].kind)
                    return "segment " + juce::String ((int) n);
            // Gathered in arrays so that one comparison covers them; both lists must keep the same
            // order, and a figure added to one belongs in the other.
            const float scalarsA[] { a.peakDb, a.rmsDb, a.integratedLufs, a.maxShortTermLufs, a.noiseFloorDb, a.speechLevelDb,
                                     a.dcOffset, a.pitchMedian, a.pitchLow, a.pitchHigh, a.humFrequency, a.humLevelDb },
                        scalarsB[] { b.peakDb, b.rmsDb, b.integratedLufs, b.maxShortTermLufs, b.noiseFloorDb, b.speechLevelDb,
                                     b.dcOffset, b.pitchMedian, b.pitchLow, b.pitchHigh, b.humFrequency, b.humLevelDb };
            if (! same (scalarsA, scalarsB) || ! same (a.bandBalance, b.bandBalance) || a.clipCount != b.clipCount
                || a.voice != b.voice || a.dominantKind != b.dominantKind)
                return "whole-range figures";
            return {};
        }

        /** The analysis with the process held to one core, then let back to all it had. */
        std::optional<ContentAnalysis> analyseOnOneCore (const EditList& list)
        {
            // The 0 means the calling thread, and threads it starts inherit its mask, so work
            // begun inside the analysis shares the one core. The core chosen is the one it is
            // running on, which is sure to be allowed. The old mask is saved first and put back
            // after the analysis; without that, later tests would stay on one core.
            cpu_set_t all, one;
            EXPECT_EQ (sched_getaffinity (0, sizeof (all), &all), 0);
            CPU_ZERO (&one);
            CPU_SET (sched_getcpu(), &one);
            EXPECT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
            auto result = analyseAll (list);
            sched_setaffinity (0, sizeof (all), &all);
            return result;
        }
    }

    // With a second core the 8 kHz pass and the pitch run beside the first pass: the values must
    // be those of the one-thread order, the progress must still rise, and a cancel must stop both.
    TEST (ContentAnalysis, GivesTheSameResultsOnOneCoreAsOnSeveral)
    {
        // A loud 50 Hz bed under a buzzing 140 Hz voice that comes and goes (the low-heavy
        // path with its filtered copy), 30 s of 48 kHz stereo.
        juce::AudioBuffer<float> buzz (2, 48000 * 30);
        for (int i = 0; i < buzz.getNumSamples(); ++i)
        {
            const auto t = i / 48000.0;
            // An even power of a sine never goes negative: it gives 140 narrow pulses a second,
            // present for the first 0.8 s of every 1.3 s. The loudest sum is 0.5 + 0.2 = 0.7, so
            // nothing clips.
            const auto voice = std::fmod (t, 1.3) < 0.8 ? 0.2 * std::pow (std::sin (juce::MathConstants<double>::pi * 140.0 * t), 8.0) : 0.0;
            buzz.setSample (0, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * t) + voice));
            buzz.setSample (1, i, (float) (0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * t) + 0.8 * voice));
        }
        // Noise at 22.05 kHz (frames of 220.5 samples) whose last frame starts where the audio
        // ends, so that no pass closes it.
        juce::AudioBuffer<float> noise (1, 441221);
        // A fixed seed gives the same noise at every run, between -0.25 and 0.25. As for the
        // length, frame 2001 starts at 2001 × 220.5 = 441220.5, within the last of the 441221
        // samples, so 2002 frames are needed.
        juce::Random random (7);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (0, i, random.nextFloat() * 0.5f - 0.25f);
        std::vector<EditList> lists { test::listOf (buzz, 48000.0), test::listOf (noise, 22050.0) };

        test::TempFolder folder;
        if (test::hasTool ("/usr/bin/espeak-ng"))
            lists.push_back (test::readAudioFile (speechFile (folder)).list());

        for (const auto& list : lists)
        {
            // The callback appends to a plain vector without a lock, so it counts on progress
            // calls never overlapping, even with work on two threads.
            std::vector<double> fractions;
            const auto several = ContentAnalysis::analyse (list, { 0, list.getLength() },
                                                           [&] (double f) { fractions.push_back (f); return true; }, {});
            // On a machine with a single core both runs take the same path, and the comparison
            // then says little.
            const auto single = analyseOnOneCore (list);
            ASSERT_TRUE (several.has_value() && single.has_value());
            EXPECT_EQ (firstDifference (*several, *single), juce::String());
            EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
            EXPECT_EQ (fractions.back(), 1.0);

            // Cancelling once the first pass is over (the 8 kHz pass or the pitch under way).
            EXPECT_FALSE (ContentAnalysis::analyse (list, { 0, list.getLength() }, [] (double f) { return f < 0.5; }, {}));
        }
    }
   #endif
}

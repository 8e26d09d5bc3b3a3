/*
 * Plants clicks at known places, then checks that ProblemFinder reports them and nothing far from
 * them, and that the patches from ProblemFixer bring the audio back without touching the rest. The
 * first test works on speech made with sox and espeak-ng and keeps three versions, clean, damaged
 * and repaired, so that each can be compared with the others. The second searches generated noise,
 * first as it is and then, in some cases, with bursts added to the same samples. Both allow a
 * margin of 2 ms around what was planted.
 */
#include "document/ScratchSpace.h"
#include "effects/ProblemFinder.h"
#include "effects/ProblemFixer.h"

#include "SignalTestSupport.h"
#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

// Clicks put at known places into speech and into its pauses, found by the problem finder and
// repaired by its fixer; and steady noise, which has none.
namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        bool run (const juce::StringArray& arguments)
        {
            juce::ChildProcess child;
            // With no stream flags the child's output is not captured, so nothing has to read it
            // during the wait.
            if (! child.start (arguments, 0))
                return false;
            child.waitForProcessToFinish (60000);
            return child.getExitCode() == 0;
        }

        juce::AudioBuffer<float> readMono (const juce::File& file)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            // A file that cannot be opened gives an empty buffer, which the length check in the
            // test then catches.
            juce::AudioBuffer<float> audio (1, reader == nullptr ? 0 : (int) reader->lengthInSamples);
            if (reader != nullptr)
                reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
            return audio;
        }

        /** Three sentences with 2.5 s of digital silence after each, at 22.05 kHz. */
        juce::AudioBuffer<float> speech (const test::TempFolder& folder)
        {
            juce::StringArray join { "/usr/bin/sox", "-D" };   // no dither: the pauses stay digital silence
            const char* lines[] { "The quick brown fox jumps over the lazy dog, and then it runs away.",
                                  "Speech is a sequence of sounds made by the voice, one word after another.",
                                  "We measure how the pitch of the voice moves over a short paragraph." };
            int n = 0;
            for (auto* line : lines)
            {
                const auto said = folder.file ("said" + juce::String (n) + ".wav");
                // The number goes up only here, after both names are made, so the two files of a
                // sentence share it.
                const auto padded = folder.file ("padded" + juce::String (n++) + ".wav");
                // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The
                // remaining steps still run after a failure.
                EXPECT_TRUE (run ({ "/usr/bin/espeak-ng", "-w", said.getFullPathName(), line }));
                EXPECT_TRUE (run ({ "/usr/bin/sox", said.getFullPathName(), padded.getFullPathName(), "pad", "0", "2.5" }));
                join.add (padded.getFullPathName());
            }
            const auto out = folder.file ("speech.wav");
            // The whole command is sox -D, the three padded files, speech.wav, norm -3: sox joins
            // its inputs end to end and brings the peak to -3 dB.
            join.addArray ({ out.getFullPathName(), "norm", "-3" });
            EXPECT_TRUE (run (join));
            return readMono (out);
        }
    }

    TEST (KnownClicks, ClicksInSpeechAndInSilenceAreFoundAndRepairedInPlace)
    {
        if (! juce::File ("/usr/bin/sox").existsAsFile() || ! juce::File ("/usr/bin/espeak-ng").existsAsFile())
            GTEST_SKIP() << "sox or espeak-ng is missing";

        // Declared before the scratch space and the patches, so it is destroyed after them.
        test::TempFolder folder;
        const auto clean = speech (folder);
        const double rate = 22050.0;
        const auto length = clean.getNumSamples();
        // Forty places on a grid of 0.2 s take 8 s by themselves, and some places will be passed
        // over. The pauses alone make up 7.5 s.
        ASSERT_GT (length, (int) (12 * rate));

        // 40 three-sample clicks: 20 where the voice sounds, 20 in its digital silence (half of
        // those at full scale), at least 0.2 s apart.
        const auto isSilent = [&] (int at)
        {
            // 2000 samples are 91 ms, and each one on both sides must be exactly zero, so a click
            // counted as in silence has no speech close to it.
            for (int i = std::max (0, at - 2000); i < std::min (length, at + 2000); ++i)
                if (clean.getSample (0, i) != 0.0f)
                    return false;
            return true;
        };
        const auto sounds = [&] (int at)
        {
            double sum = 0.0;
            // The mean square over 440 samples (20 ms) must exceed 0.001, which is -30 dB. Reading
            // 220 samples to each side stays in range because places keep 5000 samples from both
            // ends.
            for (int i = at - 220; i < at + 220; ++i)
                sum += clean.getSample (0, i) * clean.getSample (0, i);
            return sum / 440.0 > 1.0e-3;
        };
        struct Click { int at; float size; };
        std::vector<Click> clicks;
        int inSpeech = 0, inSilence = 0;
        // 4410 samples are 0.2 s. A place that is neither silent nor loud enough, or whose kind
        // already has its 20, is passed over.
        for (int at = 5000; at < length - 5000 && clicks.size() < 40; at += 4410)
        {
            // The count is raised as its parity is tested, so the two sizes take turns, beginning
            // with 0.85.
            if (inSilence < 20 && isSilent (at))
                clicks.push_back ({ at, inSilence++ % 2 == 0 ? 0.85f : 1.0f });
            else if (inSpeech < 20 && sounds (at))
                clicks.push_back ({ at, (inSpeech++ % 2 == 0 ? 0.85f : -0.85f) });
        }
        ASSERT_EQ (inSpeech, 20);
        ASSERT_EQ (inSilence, 20);

        auto damaged = clean;
        // Limiting to full scale can shrink a click: speech at 0.5 plus 0.85 is held at 1.0, a
        // change of only 0.5.
        for (const auto& c : clicks)
            for (int k = 0; k < 3; ++k)
                damaged.setSample (0, c.at + k, juce::jlimit (-1.0f, 1.0f, damaged.getSample (0, c.at + k) + c.size));
        const auto list = test::listOf (damaged, rate);

        const auto problems = ProblemFinder::findClicksAndDamage (list, { 0, list.getLength() }, {});
        // 0.002 × 22050 = 44.1, cut to 44 samples.
        const auto twoMs = (int64) (0.002 * rate);
        int found = 0;
        for (const auto& c : clicks)
        {
            // A hit needs one sample in common with the three of the click. The end of a range is
            // exclusive, so a problem that ends at c.at does not count.
            const auto hit = std::any_of (problems.begin(), problems.end(), [&] (const Problem& p)
                                          { return p.range.getStart() <= c.at + 2 && c.at < p.range.getEnd(); });
            found += hit ? 1 : 0;
        }
        // Two of the 40 may be missed, but the loop below allows no problem that reaches outside
        // the margin of a click.
        EXPECT_GE (found, 38);
        for (const auto& p : problems)
        {
            const auto near = std::any_of (clicks.begin(), clicks.end(), [&] (const Click& c)
                                           { return p.range.getStart() > c.at - twoMs && p.range.getEnd() < c.at + 3 + twoMs; });
            EXPECT_TRUE (near) << "a problem at " << p.range.getStart() << " with no click within 2 ms";
        }

        // Fixed: each click is gone, and nothing further than 2 ms from one has changed.
        ScratchSpace scratch { folder.get() };
        juce::String error;
        const auto patches = ProblemFixer::fix (list, problems, scratch, {}, error);
        ASSERT_TRUE (patches.has_value()) << error;
        auto repaired = damaged;
        // Each patch carries its own range and audio; laid over a copy of the damaged signal, they
        // give the repaired one.
        for (const auto& patch : *patches)
        {
            juce::AudioBuffer<float> piece (1, (int) patch.range.getLength());
            patch.audio.read (piece, 0, 0, piece.getNumSamples());
            repaired.copyFrom (0, (int) patch.range.getStart(), piece, 0, 0, piece.getNumSamples());
        }
        int repairedClicks = 0;
        std::vector<bool> nearClick ((size_t) length, false);
        for (const auto& c : clicks)
        {
            // The worst of the three samples is measured against the clean speech. Within 0.2
            // counts as repaired, where the clicks added up to 1.0.
            float worst = 0.0f;
            for (int k = 0; k < 3; ++k)
                worst = std::max (worst, std::abs (repaired.getSample (0, c.at + k) - clean.getSample (0, c.at + k)));
            repairedClicks += worst < 0.2f ? 1 : 0;
            // Marks c.at - 44 up to c.at + 46. The indices cannot leave the vector, since clicks
            // lie at least 5000 samples from either end.
            for (auto i = c.at - twoMs; i < c.at + 3 + twoMs; ++i)
                nearClick[(size_t) i] = true;
        }
        EXPECT_GE (repairedClicks, 38);
        int changedFarAway = 0;
        // Compared exactly with the damaged signal, so even a rounding difference outside the
        // marks counts as a change.
        for (int i = 0; i < length; ++i)
            changedFarAway += ! nearClick[(size_t) i] && repaired.getSample (0, i) != damaged.getSample (0, i) ? 1 : 0;
        EXPECT_EQ (changedFarAway, 0);
    }
}

namespace varn
{
    // Steady noise holds no click, whatever its colour and level; crackle planted in it (bursts of
    // 5 to 20 samples of alternating spikes, in one channel or both) is found where it is.
    // The noise is made here: sox's own noise generator wraps round at full scale now and
    // then, and the jumps it leaves are real clicks.
    TEST (KnownClicks, SteadyNoiseHasNoneAndCrackleInItIsFound)
    {
        using test::NoiseColour;
        constexpr double rate = 44100.0;
        constexpr int frames = 60 * 44100;
        struct Case { const char* name; NoiseColour colour; double levelDb; float spike; };
        // A spike of 0 ends the case after the search of the steady noise. The others go on to the
        // crackle, at a noise level low enough for the spikes to stand out.
        const Case cases[] { { "white at -20 dBFS", NoiseColour::white, -20.0, 0.0f },
                             { "white at -50 dBFS", NoiseColour::white, -50.0, 0.2f },
                             { "pink at -12 dBFS", NoiseColour::pink, -12.0, 0.0f },
                             { "pink at -40 dBFS", NoiseColour::pink, -40.0, 0.1f },
                             { "brown at -12 dBFS", NoiseColour::brown, -12.0, 0.0f },
                             { "brown at -30 dBFS", NoiseColour::brown, -30.0, 0.1f } };
        unsigned seed = 1;
        for (const auto& c : cases)
        {
            // The seed rises by one with each case, so no two cases share it.
            auto noise = test::colouredNoise (2, frames, c.colour, c.levelDb, seed++);
            const auto steady = ProblemFinder::findClicksAndDamage (test::listOf (noise, rate), { 0, frames }, {});
            EXPECT_TRUE (steady.empty()) << c.name << ": " << steady.size() << " found, the first at "
                                         << (steady.empty() ? 0 : steady.front().range.getStart());
            if (c.spike <= 0.0f)
                continue;

            std::vector<int> bursts;
            for (int k = 0; k < 12; ++k)
            {
                // Bursts lie about 4.8 s apart with an uneven offset: k = 1 gives 100000 + 210000
                // + 2919 = 312919. The last, k = 11, starts at 2412109, well inside the 2646000
                // frames.
                const int at = 100000 + k * 210000 + (k * 7919) % 5000;
                // k = 0 gives 5 samples and k = 9 gives 5 + 63 % 16 = 20. The checks below depend
                // on these two extremes: the first 5 samples belong to every burst, and none
                // reaches past at + 20.
                const int length = 5 + (k * 7) % 16;
                for (int channel = 0; channel < 2; ++channel)
                    if (k % 3 == 2 || channel == k % 2)
                        for (int i = 0; i < length; ++i)
                            noise.setSample (channel, at + i, noise.getSample (channel, at + i)
                                                                  + (i % 2 == 0 ? 1.0f : -1.0f) * c.spike * (1.0f + (float) (k % 4) / 3.0f));
                bursts.push_back (at);
            }
            // The same noise was searched before the bursts went in, so if that found nothing,
            // what is found now comes from them.
            const auto found = ProblemFinder::findClicksAndDamage (test::listOf (noise, rate), { 0, frames }, {});
            const auto twoMs = (int64) (0.002 * rate);
            // One problem anywhere in the first five samples is enough, whichever channel holds
            // the burst.
            for (const auto at : bursts)
                EXPECT_TRUE (std::any_of (found.begin(), found.end(), [&] (const Problem& p) { return p.range.intersects ({ at, at + 5 }); }))
                    << c.name << ": the burst at " << at;
            // The other direction: each problem must lie within 88 samples of the longest stretch
            // a burst can take, so a range that spreads far beyond its burst fails too.
            for (const auto& p : found)
                EXPECT_TRUE (std::any_of (bursts.begin(), bursts.end(), [&] (int at)
                                          { return p.range.getStart() > at - twoMs && p.range.getEnd() < at + 20 + twoMs; }))
                    << c.name << ": a problem at " << p.range.getStart() << " far from every burst";
        }
    }
}

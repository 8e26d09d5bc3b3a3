/*
 * Runs script lines through the parser and the runner on small synthetic documents, then checks
 * what the document holds: samples, tracks, automation and history. The helpers place clicks,
 * damage and tones at known sample positions, so a check can read a single sample by its number. A
 * line is first parsed into a step with the registry's help, and the runner then applies that
 * step; a change shows as a history entry named after the line. Runs that share a document or a
 * clipboard build on each other, so their order matters.
 */
#include "analysis/Demucs.h"
#include "document/Workspace.h"
#include "FakeDemucs.h"
#include "RunnerFixture.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        // The helpers below also write 44100 out as a plain number in lengths and positions, so a
        // change here has to be made there too.
        constexpr double rate = 44100.0;

        /** 3 s of a 440 Hz sine at 0.3, with a click (three samples at 0.95) at 1 s and a
            damaged stretch (30 ms held at 0.5) at 2 s. */
        std::unique_ptr<Document> damagedSine()
        {
            juce::AudioBuffer<float> buffer (1, 3 * 44100);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (0, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
            // One second holds exactly 440 whole cycles, so the sine is at zero here and the click
            // jumps straight from about 0 to 0.95.
            for (int i = 0; i < 3; ++i)
                buffer.setSample (0, 44100 + i, 0.95f);
            // 1323 samples are 30 ms at 44100 Hz, so the held stretch covers 88200 up to but not
            // including 89523.
            for (int i = 0; i < 1323; ++i)
                buffer.setSample (0, 88200 + i, 0.5f);
            return std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), rate)),
                                               MarkerList());
        }

        /** Two channels of 4 s: the second holds a tone in its first second only. */
        std::unique_ptr<Document> speakingSecondChannel()
        {
            juce::AudioBuffer<float> buffer (2, 44100 * 4);
            // A new AudioBuffer holds whatever was in memory, and the loop below fills only part
            // of the second channel, so the silence has to be written first.
            buffer.clear();
            for (int i = 0; i < 44100; ++i)
                buffer.setSample (1, i, 0.5f * (float) std::sin (0.06 * i));
            return std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), rate)),
                                               MarkerList());
        }

        // Reads one sample of the first channel from the document's main audio. Volume automation
        // and added tracks are held apart from that audio in the state, so look at those directly
        // to check them.
        float sampleAt (const Document& doc, int64 position)
        {
            juce::AudioBuffer<float> one (1, 1);
            doc.getState()->audio.read (one, 0, position, 1);
            return one.getSample (0, 0);
        }

        // Starts from 0 dB, so a missing envelope, or one that never dips, gives 0. A ducking that
        // wrote nothing then fails the comparison with -18 instead of crashing.
        float lowest (const Envelope* envelope)
        {
            auto low = 0.0f;
            if (envelope != nullptr)
                for (auto& p : envelope->points)
                    low = std::min (low, p.value);
            return low;
        }

        // Writes a 24-bit file in which each channel has its own pitch: the second runs at twice
        // the rate of the first.
        juce::File writeWav (const juce::File& file, int channels, double sampleRate, int length)
        {
            juce::AudioBuffer<float> buffer (channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, 0.25f * (float) std::sin (0.05 * i * (c + 1)));
            juce::WavAudioFormat wav;
            // Once created, the writer owns the stream. Its destructor completes the header and
            // closes the file as this function returns, so the caller gets a file that's ready to
            // read.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                                  (unsigned int) channels, 24, {}, 0));
            EXPECT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (buffer, 0, length);
            return file;
        }

        // Answers the first progress report with false, which asks the work to stop.
        const ProgressCallback stopAtOnce = [] (double) { return false; };
    }

    //==============================================================================
    TEST (RunnerSteps, RepairsFixWhatTheyFindAsOneStep)
    {
        // An empty selection lets the fix look at the whole document. The three flags say whether
        // a history entry is expected, whether the click at 1 s is gone, and whether the damage at
        // 2 s is silent.
        struct Case { const char* line; juce::Range<int64> selection; bool step; bool clickFixed; bool damageSilenced; };
        const Case cases[] {
            { "fix all problems",      {},             true,  true,  true },
            { "silence damaged audio", {},             true,  false, true },
            { "fix all problems",      { 0, 22050 },   false, false, false },     // nothing in the selection
            { "fix plosives",          {},             false, false, false },     // the analysis finds none
            { "fix sibilance",         {},             false, false, false },
            { "remove hum",            {},             false, false, false },
        };
        for (const auto& c : cases)
        {
            test::RunnerFixture fixture;
            auto doc = damagedSine();
            doc->setSelection (c.selection);
            juce::String error;
            // Finding nothing to fix still counts as success: the run returns true and only the
            // missing history entry tells the difference.
            ASSERT_TRUE (fixture.run (doc, c.line, error)) << c.line << ": " << error;
            EXPECT_EQ (doc->getHistory().size(), c.step ? 1u : 0u) << c.line;
            if (c.step)
            {
                EXPECT_EQ (doc->getHistory().back().name, c.line);
                EXPECT_EQ (doc->getHistory().back().scriptLine, c.line);
            }
            // The click stood at 0.95 and the sine never passes 0.3, so 0.5 separates a repaired
            // sample from an untouched one.
            EXPECT_EQ (std::abs (sampleAt (*doc, 44101)) < 0.5f, c.clickFixed) << c.line;
            // Sample 660 is the middle of the 1323 damaged ones, about 15 ms from either end, so a
            // short fade at the edges doesn't reach it.
            EXPECT_EQ (std::abs (sampleAt (*doc, 88200 + 660)) < 0.01f, c.damageSilenced) << c.line;
        }

        // A stop leaves the document and no reason.
        test::RunnerFixture fixture;
        auto doc = damagedSine();
        // Filled beforehand so that the check below proves the runner empties it on a stop, rather
        // than merely leaving it alone.
        juce::String error = "untouched";
        EXPECT_FALSE (fixture.run (doc, "fix all problems", error, stopAtOnce));
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_TRUE (doc->getHistory().empty());
    }

    // A fix run in a selection stops at its edges: the damaged stretch it cuts is silenced
    // inside (its fade turned inward), and every sample outside stays as it was.
    TEST (RunnerSteps, AFixInASelectionChangesNothingOutsideIt)
    {
        // The damage runs from 88200 to 89523, so this selection ends 323 samples before it does.
        // The click at 44100 lies outside, and "fix all problems" has to leave it in place.
        const juce::Range<int64> selection { 87000, 89200 };
        for (const auto* line : { "silence damaged audio", "fix all problems" })
        {
            test::RunnerFixture fixture;
            auto doc = damagedSine();
            // A copy of the edit list taken before the run, to compare with the result sample by
            // sample.
            const auto original = doc->getState()->audio;
            doc->setSelection (selection);
            juce::String error;
            ASSERT_TRUE (fixture.run (doc, line, error)) << line << ": " << error;
            ASSERT_EQ (doc->getHistory().size(), 1u) << line;
            // Position 88800 is 600 samples into the damage and 400 before the selection's end,
            // clear of the fade at that edge, so exact zero is expected.
            EXPECT_EQ (sampleAt (*doc, 88800), 0.0f) << line;

            juce::AudioBuffer<float> was (1, 3 * 44100), now (1, 3 * 44100);
            original.read (was, 0, 0, was.getNumSamples());
            doc->getState()->audio.read (now, 0, 0, now.getNumSamples());
            // Holds the first changed position outside the selection, or -1 for none, so a failure
            // reports where the edit leaked. The comparison is exact because samples outside must
            // not be altered even by rounding. The range excludes its end, so 89200 itself already
            // counts as outside.
            int64 changed = -1;
            for (int i = 0; i < now.getNumSamples() && changed < 0; ++i)
                if (! selection.contains (i) && now.getSample (0, i) != was.getSample (0, i))
                    changed = i;
            EXPECT_EQ (changed, -1) << line << ": a sample outside the selection changed";
        }
    }

    TEST (RunnerSteps, DuckWritesTheCombinedEnvelopeAndRefusesWhatIsNotThere)
    {
        test::RunnerFixture fixture;
        auto doc = speakingSecondChannel();
        juce::String error;
        // Track 1 is the main track, whose envelope is kept under index 0. This document has no
        // other track, which is why "track 2" is refused further down.
        ASSERT_TRUE (fixture.run (doc, "duck track 1 under channel 2 depth -18 dB", error)) << error;
        EXPECT_EQ (doc->getHistory().back().scriptLine, "duck track 1 under channel 2 depth -18 dB");
        EXPECT_NEAR (lowest (doc->getState()->automation.find (0, volumeParam)), -18.0f, 0.01f);
        // "main" names the same track as number 1. With no depth given this ducking adds another
        // -18 dB, and the two sum: -18 + -18 = -36.
        ASSERT_TRUE (fixture.run (doc, "duck track \"main\" under channel 2", error)) << error;
        EXPECT_NEAR (lowest (doc->getState()->automation.find (0, volumeParam)), -36.0f, 0.01f);   // both duckings

        struct Failure { const char* line; const char* message; };
        // The voiceover line fails only while the clipboard is empty, so these cases have to run
        // before the clipboard is filled below.
        const Failure failures[] {
            { "duck track 1 under track 1",         "A track can't be ducked under itself." },
            { "duck channel 3 under channel 1",     "There's no channel 3: there are 2." },
            { "duck track \"Music\" under channel 1", "There's no track called \"Music\"." },
            { "duck track 2 under channel 1",       "There's no track 2." },
            { "voiceover ducking",                  "Copy the voiceover first: Voiceover Ducking puts what's on the clipboard in, and turns the audio down under it." },
        };
        // Taken before the failures and compared after the stopped run, so it covers both: neither
        // may leave a history entry.
        const auto steps = doc->getHistory().size();
        for (const auto& f : failures)
        {
            EXPECT_FALSE (fixture.run (doc, f.line, error)) << f.line;
            EXPECT_EQ (error, f.message) << f.line;
        }
        error = "untouched";
        EXPECT_FALSE (fixture.run (doc, "duck track 1 under channel 2", error, stopAtOnce));
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (doc->getHistory().size(), steps);

        // Voiceover ducking puts the clipboard in at the cursor on a track and ducks under it.
        fixture.clipboard.audio = speakingSecondChannel()->getState()->audio.extract ({ 0, 44100 * 2 });
        // An empty range is a cursor, here at half a second.
        doc->setSelection ({ 22050, 22050 });
        ASSERT_TRUE (fixture.run (doc, "voiceover ducking depth -12 dB", error)) << error;
        EXPECT_EQ (doc->getHistory().back().scriptLine, "voiceover ducking depth -12 dB");
        ASSERT_EQ (doc->getState()->tracks.size(), 1u);
        EXPECT_EQ (doc->getState()->tracks.front().name, "Voiceover");
    }

    TEST (RunnerSteps, AddTrackFromAFileConformsItAtTheCursor)
    {
        test::RunnerFixture fixture;
        // Half a second of stereo at 44100 Hz, unlike the mono 48000 Hz document below in both
        // rate and channels. The track is expected to take the document's rate but keep its own
        // two channels.
        const auto file = writeWav (fixture.folder.file ("take 3.wav"), 2, 44100.0, 22050);
        auto doc = std::make_unique<Document> (EditList::silence (1, 48000.0, 96000), MarkerList());
        doc->setSelection ({ 4800, 4800 });
        juce::String error;
        const auto line = "add track from \"" + file.getFullPathName() + "\"";
        ASSERT_TRUE (fixture.run (doc, line, error)) << error;
        ASSERT_EQ (doc->getState()->tracks.size(), 1u);
        // Keeps the state alive for as long as the reference to its track is in use.
        const auto trackState = doc->getState();
        const auto& track = trackState->tracks.front();
        EXPECT_EQ (track.name, "take 3");
        EXPECT_EQ (track.audio.getNumChannels(), 2);
        EXPECT_EQ (track.audio.getSampleRate(), 48000.0);
        EXPECT_EQ (doc->getHistory().back().scriptLine, line);

        struct Failure { const char* line; const char* message; };
        // A bare file name is refused even though "take 3.wav" exists in the fixture's folder:
        // relative names aren't looked up there. The messages repeat the path as it was typed,
        // with the tilde unexpanded.
        const Failure failures[] {
            { "add track from \"take 3.wav\"",           "There's no file \"take 3.wav\"." },
            { "add track from \"~/varn-no-such-take.wav\"", "There's no file \"~/varn-no-such-take.wav\"." },
            { "add track from take.wav",                 "Add a track from which file? Put its path in quotes: add track from \"~/Music/dialog.wav\"." },
        };
        for (const auto& f : failures)
        {
            EXPECT_FALSE (fixture.run (doc, f.line, error)) << f.line;
            EXPECT_EQ (error, f.message) << f.line;
        }

        // Works on a copy, so the fixture's own runner keeps its file reader. Parsing needs only
        // the registry and still succeeds; it's the runner that refuses the step.
        auto environment = fixture.runner.getEnvironment();
        environment.audioFiles = nullptr;
        const auto step = Script::parseLine (line, fixture.registry, error);
        ASSERT_TRUE (step.has_value());
        EXPECT_FALSE (ScriptRunner (environment).run (doc, *step, {}, error));
        EXPECT_EQ (error, "Adding a track from a file isn't possible here.");

        // Built by hand to get past the parser, so that the runner's own answer to an action it
        // doesn't know is checked.
        ScriptStep unknown;
        unknown.action = "frobnicate";
        EXPECT_FALSE (fixture.runner.run (doc, unknown, {}, error));
        EXPECT_EQ (error, "Varn doesn't know how to \"frobnicate\".");
        EXPECT_EQ (doc->getState()->tracks.size(), 1u);
    }
}

namespace varn
{
    TEST (RunnerSteps, RemoveAndKeepOnlyAPartRemixTheSeparatedMix)
    {
        if (! juce::File ("/usr/bin/sox").existsAsFile())
            GTEST_SKIP() << "needs sox";
        test::RunnerFixture f;
        // In two-stem mode the part is a quarter of the input, the rest three quarters.
        const auto script = test::writeFakeDemucs (f.folder.file ("demucs"), f.folder.file ("calls.txt"), 0.25, 0.75);
        // This hook is static and so outlives the test, which is why it's emptied again at the
        // end.
        Demucs::deviceForTesting = [] { return juce::String ("cpu"); };
        Demucs demucs (script);
        auto environment = f.runner.getEnvironment();
        // The environment takes a plain pointer, so the Demucs object is declared before the
        // runner and outlives it.
        environment.demucs = &demucs;
        const ScriptRunner runner (environment);

        // Removing a part keeps the rest, 0.75 of the input, and keeping only a part leaves 0.25.
        // The document's sample 1000 is about -0.043, so the results are about -0.032 and -0.011,
        // far enough apart for the tolerance to tell them from each other.
        for (auto [line, kept] : { std::pair { "remove vocals", 0.75f }, { "keep only drums", 0.25f } })
        {
            auto doc = damagedSine();
            const auto before = sampleAt (*doc, 1000);
            juce::String error;
            const auto step = Script::parseLine (line, f.registry, error);
            ASSERT_TRUE (step && runner.run (doc, *step, {}, error)) << line << ": " << error;
            EXPECT_NEAR (sampleAt (*doc, 1000), kept * before, 1.0e-5f) << line;
            EXPECT_EQ (doc->getHistory().back().name, line);
        }
        Demucs::deviceForTesting = nullptr;
    }
}

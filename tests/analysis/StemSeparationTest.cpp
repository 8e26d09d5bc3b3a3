// Demucs runs, stem separation and sums, against a fake demucs (a shell script with sox) that
// prints progress bars as the real one does and writes its stems where the real one would.

#include "analysis/Demucs.h"
#include "analysis/PartEdit.h"
#include "analysis/StemSeparation.h"
#include "analysis/WeightedSum.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"
#include "processing/AudioProcess.h"

#include "AnalysisTestSupport.h"
#include "FakeDemucs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Range = juce::Range<juce::int64>;

        /** A fake demucs: records each command line in calls.txt and its input's rate, channels
            and encoding in input.txt; fails on the device named FAIL_ON; prints BARS progress
            bars with carriage returns, a tenth of a second apart; writes vocals, drums, bass and other (or, in two-stem
            mode, the stem and no_<stem>) as quieter copies of its input. */
        juce::File fakeDemucs (const test::TempFolder& folder, const juce::String& failOn = "cuda", int bars = 1)
        {
            // The path goes into the script as absolute, so input.txt lands in the temp folder
            // whatever directory the script runs in.
            const auto log = folder.get().getFullPathName();
            // The device check comes first and exits with 1, so a failing run never touches
            // input.txt and the file describes the input of the run that got through. The first
            // soxi truncates the file with > and the next two append, which gives three lines in
            // the order rate, channels, encoding. Each bar goes through 0%, 50% and 100%, split by
            // carriage returns, and only its end has a newline.
            return test::writeFakeDemucs (folder.file ("demucs"), folder.file ("calls.txt"), 0.5, 0.5,
                                          "if [ \"$device\" = '" + failOn + "' ]; then echo 'RuntimeError: the device failed' >&2; exit 1; fi\n"
                                          "soxi -r \"$input\" > '" + log + "/input.txt'; soxi -c \"$input\" >> '" + log + "/input.txt'; "
                                          "soxi -e \"$input\" >> '" + log + "/input.txt'\n"
                                          "i=0; while [ $i -lt " + juce::String (bars) + " ]; do\n"
                                          "  printf '  0%%|          | 0/4\\r 50%%|#####     | 2/4\\r100%%|##########| 4/4\\n'; sleep 0.1; i=$((i+1)); done\n");
        }

        // A sine peaking at 0.5, not a straight slope. Channel c advances 0.01 * (c + 1) radians a
        // frame, so at 48000 Hz the first channel is about 76 Hz and the second about 153 Hz, and
        // swapped channels would show in a comparison. The samples depend only on channel and
        // position, so two calls agree wherever both have frames.
        EditList ramp (int channels, double rate, juce::int64 length)
        {
            juce::AudioBuffer<float> buffer (channels, (int) length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < (int) length; ++i)
                    buffer.setSample (c, i, 0.5f * std::sin ((float) i * 0.01f * (float) (c + 1)));
            return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), rate));
        }

        // Compares the whole of a with equally many frames of b from bStart on. The shape comes
        // from a alone: b needs at least a's channels, and the sample rates aren't compared.
        float largestDifference (const EditList& a, const EditList& b, juce::int64 bStart)
        {
            juce::AudioBuffer<float> x (a.getNumChannels(), (int) a.getLength()), y (a.getNumChannels(), (int) a.getLength());
            a.read (x, 0, 0, (int) a.getLength());
            b.read (y, 0, bStart, (int) a.getLength());
            float most = 0.0f;
            for (int c = 0; c < x.getNumChannels(); ++c)
                for (int i = 0; i < x.getNumSamples(); ++i)
                    most = std::max (most, std::abs (x.getSample (c, i) - y.getSample (c, i)));
            return most;
        }

        /** Scales every sample by a factor; or says it changes the length. */
        struct Scale : BlockProcess
        {
            ProcessInfo info;
            float factor;
            // The flag only goes into the info. processBlock keeps the length either way, so a
            // Scale built with true serves to test that callers refuse it by what it declares.
            Scale (float f, bool changesLength) : info (ProcessInfo::builtIn ("SCAL", "Scale", "Test", changesLength)), factor (f) {}
            const ProcessInfo& getInfo() const override { return info; }
            void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64) override
            {
                // Only the first numFrames frames are scaled, as the block may have room for more.
                for (int c = 0; c < block.getNumChannels(); ++c)
                    block.applyGain (c, 0, numFrames, factor);
            }
        };

        /** Every sample of a, against x * mix + y * part read from the part's position 0. */
        float largestMismatch (const EditList& a, const EditList& mix, juce::int64 start, float x, const EditList& part, float y)
        {
            // The length of a decides how much is read. The mix is read from start but the part
            // from 0, because a part's positions count from the beginning of the range it was
            // taken from.
            const auto n = (int) a.getLength();
            juce::AudioBuffer<float> got (a.getNumChannels(), n), m (a.getNumChannels(), n), p (a.getNumChannels(), n);
            a.read (got, 0, 0, n);
            mix.read (m, 0, start, n);
            part.read (p, 0, 0, n);
            float most = 0.0f;
            for (int c = 0; c < got.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    most = std::max (most, std::abs (got.getSample (c, i) - (x * m.getSample (c, i) + y * p.getSample (c, i))));
            return most;
        }

        struct Separation
        {
            // The folder must stay declared before the scratch space, which is built inside it.
            // Members are destroyed in reverse, so the scratch space goes before the folder
            // holding it.
            test::TempFolder folder;
            ScratchSpace scratch { folder.file ("scratch") };
            // The device hook is static and outlives a test, so the destructor has to clear it.
            // The default "cuda" is also the device on which fakeDemucs fails by default, so a
            // test that wants a single clean run sets "cpu" after creating this.
            Separation()    { Demucs::deviceForTesting = [] { return juce::String ("cuda"); }; }
            ~Separation()   { Demucs::deviceForTesting = nullptr; }
            // Reads the file afresh each time, so later runs show up as further entries. Trimming
            // drops the last newline, which keeps the size equal to the number of runs.
            juce::StringArray calls() const { return juce::StringArray::fromLines (folder.file ("calls.txt").loadFileAsString().trim()); }
        };
    }

    TEST (StemSeparation, AMono48kRangeComesBackAsStemsAndARestThatAddUp)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "needs sox";
        Separation s;
        const Demucs demucs (fakeDemucs (s.folder));
        // Two seconds of audio, of which the range 12000 to 60000 takes 48000 frames, or one
        // second. Starting away from 0 would expose a range read from the wrong place.
        const auto audio = ramp (1, 48000.0, 96000);
        juce::String error;
        auto result = StemSeparation::run (demucs, audio, { 12000, 60000 }, "htdemucs", {}, s.scratch, {}, error);
        ASSERT_TRUE (result) << error;

        // The document is mono at 48000 Hz, yet Demucs must be handed stereo float at 44100 Hz.
        // Only the second run wrote this, since the first exited before soxi.
        EXPECT_EQ (s.folder.file ("input.txt").loadFileAsString().trim(), "44100\n2\nFloating Point PCM");
        EXPECT_EQ (s.calls().size(), 2) << "the device failed, the processor did it";
        EXPECT_TRUE (s.calls()[0].contains ("-d cuda ") && s.calls()[0].endsWith ("/input.wav")) << s.calls()[0];
        EXPECT_TRUE (s.calls()[1].contains ("-d cpu ") && s.calls()[1].endsWith ("/input.wav")) << s.calls()[1];

        juce::StringArray names;
        // Stems come back from 44100 Hz stereo, so each must be turned into the document's channel
        // count and rate again, and have exactly the length of the range.
        for (auto& stem : result->stems)
        {
            names.add (stem.name);
            EXPECT_EQ (stem.audio.getNumChannels(), 1);
            EXPECT_EQ (stem.audio.getSampleRate(), 48000.0);
            EXPECT_EQ (stem.audio.getLength(), 48000);
        }
        EXPECT_EQ (names, juce::StringArray ({ "vocals", "drums", "bass", "other" }));

        // The rest is the range less all stems, so it also takes up what resampling changed in
        // them. That is why the sum can be held to 1.0e-6 although the audio went through two rate
        // changes. The list holds pointers into result, which must stay alive until the sum is
        // made.
        std::vector<std::pair<const EditList*, float>> all { { &result->rest, 1.0f } };
        for (auto& stem : result->stems)
            all.emplace_back (&stem.audio, 1.0f);
        const auto sum = weightedSum (nullptr, all, 0, 48000, 1, 48000.0, s.scratch, {}, error);
        ASSERT_TRUE (sum);
        EXPECT_LT (largestDifference (*sum, audio, 12000), 1.0e-6f) << "rest + stems = the range";
        EXPECT_EQ (s.scratch.getFolder().findChildFiles (juce::File::findDirectories, false, "demucs-*").size(), 0)
            << "the working folder goes";
    }

    TEST (StemSeparation, RefusesWhatItCannotSeparateAndNamesItsStems)
    {
        Separation s;
        const Demucs demucs (fakeDemucs (s.folder));
        juce::String error;
        // The range is empty here as well, so this also fixes the order of the checks: the channel
        // count is reported before the missing audio.
        EXPECT_FALSE (StemSeparation::run (demucs, ramp (6, 48000.0, 100), {}, "htdemucs", {}, s.scratch, {}, error));
        EXPECT_EQ (error, "Separation works on mono and stereo audio.");
        EXPECT_FALSE (StemSeparation::run (demucs, ramp (2, 48000.0, 100), { 50, 50 }, "htdemucs", {}, s.scratch, {}, error));
        EXPECT_EQ (error, "There's no audio to process.");
        EXPECT_FALSE (s.folder.file ("calls.txt").exists()) << "Demucs never ran";

        // The audio and range are valid this time, leaving the absent program as the only reason
        // to refuse.
        const Demucs missing (s.folder.file ("nothing"));
        EXPECT_FALSE (StemSeparation::run (missing, ramp (2, 44100.0, 100), { 0, 100 }, "htdemucs", {}, s.scratch, {}, error));
        EXPECT_EQ (error, "Demucs isn't installed.");

        // Underscores turn into spaces and each word gets a capital. The first entry spells out
        // std::pair because the loop takes the type of the list from it.
        for (auto [stem, name] : { std::pair { "no_vocals", "No Vocals" }, { "other", "Other" }, { "drums", "Drums" } })
            EXPECT_EQ (StemSeparation::getDisplayName (stem), name);
    }

    TEST (StemSeparation, TwoStemModeGivesTheStemAndItsComplement)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "needs sox";
        Separation s;
        // Replaces the fixture's "cuda", on which the fake would fail and cause a second call.
        Demucs::deviceForTesting = [] { return juce::String ("cpu"); };
        const Demucs demucs (fakeDemucs (s.folder));
        juce::String error;
        auto result = StemSeparation::run (demucs, ramp (2, 44100.0, 5000), { 0, 5000 }, "htdemucs", "vocals", s.scratch, {}, error);
        ASSERT_TRUE (result) << error;
        // An assertion rather than an expectation, as the next lines index into the stems.
        ASSERT_EQ (result->stems.size(), 2u);
        EXPECT_EQ (result->stems[0].name, "vocals");
        EXPECT_EQ (result->stems[1].name, "no_vocals");
        EXPECT_EQ (s.calls().size(), 1) << "on the processor from the start";
        EXPECT_TRUE (s.calls()[0].startsWith ("--two-stems=vocals -n htdemucs --float32 -o "));
    }

    TEST (Demucs, FourPassesOfTheFineTunedModelFillTheBarOnce)
    {
        Separation s;
        Demucs::deviceForTesting = [] { return juce::String ("cpu"); };
        // Four bars are what the fine-tuned model is expected to print, one for each pass. The
        // fifth is a surplus bar, which must not push the pass or the progress past the end.
        for (int bars : { 4, 5 })
        {
            const Demucs demucs (fakeDemucs (s.folder, "none", bars));
            std::vector<double> seen;
            juce::String error;
            // This test calls Demucs directly, without StemSeparation to prepare the input, so it
            // makes its own file at 44100 Hz stereo: 0.01 seconds of silence, or 441 frames.
            const auto input = s.folder.file ("input.wav");
            test::runTool ({ "/usr/bin/sox", "-n", "-r", "44100", "-c", "2", input.getFullPathName(), "trim", "0", "0.01" });
            const auto files = demucs.separate (input, s.folder.file ("out"), "htdemucs_ft", {},
                                                [&] (double p) { seen.push_back (p); return true; }, error);
            EXPECT_EQ (files.size(), 4) << error;
            // Passes count from 0, so the fourth is 3. With five bars the number stays at 3
            // instead of reaching 4.
            EXPECT_EQ (demucs.getPass(), 3) << bars << " bars";
            // With five bars the order isn't checked, because the surplus bar starts again at 0%
            // while the pass can't move on, and progress may drop back.
            EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()) || bars == 5) << "rises through the passes";
            EXPECT_DOUBLE_EQ (seen.back(), 1.0);
            // Each pass fills a quarter of the whole, so the second bar's 100% must arrive as 0.5.
            // Quarters are exact in binary, which lets std::find compare doubles for equality.
            if (bars == 4)
                for (double quarter : { 0.25, 0.5, 0.75 })
                    EXPECT_NE (std::find (seen.begin(), seen.end(), quarter), seen.end()) << "the end of each pass: " << quarter;
        }
    }

    TEST (Demucs, AFailureShowsTheLastLinesAndACancelNothing)
    {
        Separation s;
        const auto script = s.folder.file ("failing");
        juce::String text = "#!/bin/sh\n";
        for (int i = 1; i <= 12; ++i)
            text << "echo 'line " << i << "'\n";
        text << "exit 3\n";
        // The line ending is given because JUCE writes "\r\n" by default, and a carriage return
        // after #!/bin/sh would become part of the interpreter's name. A byte order mark ahead of
        // the #! would break it too.
        script.replaceWithText (text, false, false, "\n");
        script.setExecutePermission (true);
        juce::String error;
        // The progress callback is empty, so run must cope without one.
        EXPECT_FALSE (Demucs (script).run ({}, {}, error));
        EXPECT_EQ (error, "Demucs reported an error:\n\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline 12");

        const auto slow = s.folder.file ("slow");
        slow.replaceWithText ("#!/bin/sh\nsleep 30\n", false, false, "\n");
        slow.setExecutePermission (true);
        const auto started = juce::Time::getMillisecondCounter();
        // The script prints nothing, so the callback has to be asked even when no progress
        // arrives. Returning false cancels. The error still holds the text of the failure above,
        // so finding it empty afterwards shows that run clears it.
        EXPECT_FALSE (Demucs (slow).run ({}, [] (double) { return false; }, error));
        EXPECT_TRUE (error.isEmpty());
        // The counter is unsigned, so the difference stays right even if it wraps between the two
        // readings. Five seconds is far below the script's sleep of 30.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "killed at once";
    }

    TEST (Demucs, StemFilesComeBackAtTheDocumentsShape)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "needs sox";
        Separation s;
        const auto stereo = s.folder.file ("stereo.wav");
        // The channels carry different tones, 440 and 880 Hz, so the check on repeated channels
        // below can tell which one was copied. Half a second gives 22050 frames.
        ASSERT_TRUE (test::runTool ({ "/usr/bin/sox", "-n", "-r", "44100", "-c", "2", stereo.getFullPathName(), "synth", "0.5", "sine", "440",
                                      "sine", "880", "vol", "0.5" }));
        juce::String error;
        // The 22050 frames become 24000 at 48000 Hz, and the 6000 up to the requested length are
        // silence.
        const auto mono = readAudioFileAs (stereo, 1, 48000.0, 30000, s.scratch, {}, error);
        ASSERT_TRUE (mono) << error;
        EXPECT_EQ (mono->getNumChannels(), 1);
        EXPECT_EQ (mono->getLength(), 30000) << "24000 frames padded with silence";
        // The opposite case: the rate already fits, the file is longer than the 1000 frames asked
        // for, and it has too few channels.
        const auto four = readAudioFileAs (stereo, 4, 44100.0, 1000, s.scratch, {}, error);
        ASSERT_TRUE (four);
        juce::AudioBuffer<float> b (4, 1000);
        four->read (b, 0, 0, 1000);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (b.getSample (3, i), b.getSample (1, i)) << "more channels than the file repeat its last";
        EXPECT_FALSE (readAudioFileAs (s.folder.file ("missing.wav"), 1, 44100.0, 10, s.scratch, {}, error));
        EXPECT_EQ (error, "Varn couldn't read Demucs' output.");
    }
}

namespace varn
{
    TEST (PartEdit, RemixTakesOutKeepsOrProcessesThePart)
    {
        Separation s;
        const auto mix = ramp (2, 48000.0, 3000);
        // The part is the ramp's first 1000 frames and goes with frames 1000 to 2000 of the mix,
        // where the ramp has other values. Mix and part therefore differ, and a wrong weight on
        // either can't hide.
        const auto part = ramp (2, 48000.0, 1000).extract ({ 0, 1000 });
        const Range range { 1000, 2000 };
        Scale louder (3.0f, false);
        // The last two numbers are the weights expected in mix * m + part * p. Processing with a
        // gain of 3 gives mix - part + 3 * part, so 1 and 2. With allBut the gain falls on
        // everything else: part + 3 * (mix - part), so 3 and -2.
        struct Case { bool allBut; PartEdit::Action action; float mix, part; };
        // allBut turns the part into the mix less the part: removing that keeps the part.
        for (auto c : { Case { false, PartEdit::remove, 1.0f, -1.0f }, Case { false, PartEdit::isolate, 0.0f, 1.0f },
                        Case { true, PartEdit::remove, 0.0f, 1.0f }, Case { true, PartEdit::isolate, 1.0f, -1.0f },
                        Case { false, PartEdit::process, 1.0f, 2.0f }, Case { true, PartEdit::process, 3.0f, -2.0f } })
        {
            juce::String error;
            // The process is handed over for each action, but remove and isolate must ignore it: a
            // gain of 3 leaking in would miss their weights.
            const auto result = PartEdit::remix (mix, range, part, c.allBut, c.action, &louder, s.scratch, {}, error);
            ASSERT_TRUE (result) << error;
            // The result covers only the range, not the whole mix of 3000 frames.
            EXPECT_EQ (result->getLength(), 1000);
            EXPECT_LT (largestMismatch (*result, mix, 1000, c.mix, part, c.part), 1.0e-5f) << c.allBut << " " << (int) c.action;
        }

        juce::String error;
        // A gain of 1 wouldn't alter the audio, so the refusal rests on the declared length change
        // alone.
        Scale longer (1.0f, true);
        EXPECT_FALSE (PartEdit::remix (mix, range, part, false, PartEdit::process, &longer, s.scratch, {}, error));
        EXPECT_EQ (error, "Only processes that keep the length can change part of a mix.");
        // Asking for processing without a process gets the same message as one that changes the
        // length.
        EXPECT_FALSE (PartEdit::remix (mix, range, part, false, PartEdit::process, nullptr, s.scratch, {}, error));
        EXPECT_EQ (error, "Only processes that keep the length can change part of a mix.");
        // The range has 2000 frames and the part 1000.
        EXPECT_FALSE (PartEdit::remix (mix, { 0, 2000 }, part, false, PartEdit::remove, nullptr, s.scratch, {}, error));
        EXPECT_EQ (error, "There's no audio to process.") << "a part shorter than the range";
        EXPECT_FALSE (PartEdit::remix (mix, range, ramp (1, 48000.0, 1000), false, PartEdit::remove, nullptr, s.scratch, {}, error));
        EXPECT_EQ (error, "There's no audio to process.") << "another channel count";
    }

    TEST (PartEdit, RunSeparatesThePartWithItsModelFirst)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "needs sox";
        Separation s;
        Demucs::deviceForTesting = [] { return juce::String ("cpu"); };
        Demucs demucs (fakeDemucs (s.folder));
        // Set to show that the flag applies only where the fine-tuned model has the part: vocals
        // below use htdemucs_ft, while guitar needs htdemucs_6s.
        demucs.fineTuned = true;
        const auto mix = ramp (2, 44100.0, 6000);
        juce::String error;
        Scale longer (1.0f, true);
        EXPECT_FALSE (PartEdit::run (demucs, mix, { 0, 6000 }, "strings", false, PartEdit::remove, nullptr, s.scratch, {}, error));
        EXPECT_EQ (error, "Varn can't separate \"strings\" from a mix.");
        // Drums can be separated, so only the process is at fault. It has to be checked before the
        // separation, which is the slow step.
        EXPECT_FALSE (PartEdit::run (demucs, mix, { 0, 6000 }, "drums", false, PartEdit::process, &longer, s.scratch, {}, error));
        EXPECT_EQ (error, "Only processes that keep the length can change part of a mix.");
        EXPECT_FALSE (s.folder.file ("calls.txt").exists()) << "refused before Demucs ran";

        // The fake's stem is half the input, so taking the guitar out leaves half the mix.
        const auto result = PartEdit::run (demucs, mix, { 1000, 5000 }, "guitar", false, PartEdit::remove, nullptr, s.scratch, {}, error);
        ASSERT_TRUE (result) << error;
        EXPECT_EQ (result->getLength(), 4000);
        // Removing leaves mix - 0.5 * mix. The mix stands in for the part here with weight 0, as
        // there is no separate part to compare with.
        EXPECT_LT (largestMismatch (*result, mix, 1000, 0.5f, mix, 0.0f), 1.0e-5f);
        ASSERT_EQ (s.calls().size(), 1);
        EXPECT_TRUE (s.calls()[0].startsWith ("--two-stems=guitar -n htdemucs_6s ")) << "whatever the fine-tuned flag";
        // The call log keeps growing, so this run is entry 1 after the guitar's entry 0.
        EXPECT_TRUE (PartEdit::run (demucs, mix, { 0, 6000 }, "vocals", false, PartEdit::isolate, nullptr, s.scratch, {}, error));
        EXPECT_TRUE (s.calls()[1].startsWith ("--two-stems=vocals -n htdemucs_ft "));
        // Part names are matched with their case: the lower-case key is accepted, a capitalised
        // form isn't.
        EXPECT_TRUE (PartEdit::canSeparate ("piano") && ! PartEdit::canSeparate ("Vocals"));
    }
}

// Generation of new audio through the embedded script, against a fake Python (a shell script
// with sox) that speaks the script's protocol, and the system's Python on the real script;
// and the level measuring and matching that fills use.

#include "processing/analysis/Generator.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"

#include "AnalysisTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** An AI folder of the test's own with a Python in its "venv": fake (a shell script) or
            a link to the system's. The fake writes its arguments, one a line, to args.txt;
            prints STATUS and PROGRESS lines; on a prompt holding FAIL prints an ERROR line
            (and exits 0), on GATED an ERROR GATED line; otherwise writes version-1.wav... as
            stereo 44.1 kHz sines of the asked seconds. */
        struct AIFolder
        {
            // Has to stay the first member: the environment and the scratch space are built from
            // its path, and members are destroyed in reverse order, so the folder outlasts both.
            test::TempFolder folder;
            test::ScopedEnvironment environment { "VARN_AI_DIR", folder.file ("AI").getFullPathName().toRawUTF8() };
            ScratchSpace scratch { folder.file ("scratch") };

            // Names the place without creating anything. Until fakePython or a link fills it there
            // is no Python, which is a case tested on its own.
            juce::File python() const { return folder.file ("AI").getChildFile ("venv/bin/python"); }

            void fakePython()
            {
                python().getParentDirectory().createDirectory();
                // args.txt is emptied at the start of a run, so it describes the latest run alone.
                // Options are matched in their --name=value form. GATED is tried before FAIL, and
                // both exit ahead of the loop that needs sox. Version i is a sine of 200 * i Hz at
                // amplitude 0.5.
                python().replaceWithText ("#!/bin/sh\n"
                                          "log='" + folder.get().getFullPathName() + "'\n"
                                          ": > \"$log/args.txt\"\n"
                                          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log/args.txt\"; case \"$a\" in\n"
                                          "  --prompt=*) prompt=\"${a#--prompt=}\";; --seconds=*) seconds=\"${a#--seconds=}\";;\n"
                                          "  --variations=*) n=\"${a#--variations=}\";; --out=*) out=\"${a#--out=}\";; esac; done\n"
                                          "echo \"$out\" > \"$log/out.txt\"\n"
                                          "echo 'STATUS Loading the model (the first time, this can take a minute or two)...'\n"
                                          "case \"$prompt\" in *GATED*) echo 'ERROR GATED 401 Client Error'; exit 1;; "
                                          "*FAIL*) echo 'ERROR the pipeline broke'; exit 0;; esac\n"
                                          "echo 'PROGRESS 0.5'\n"
                                          "i=1; while [ $i -le \"$n\" ]; do\n"
                                          "  sox -n -r 44100 -c 2 \"$out/version-$i.wav\" synth \"$seconds\" sine $((200 * i)) vol 0.5; i=$((i+1)); done\n"
                                          "echo 'PROGRESS 1'\n", false, false, "\n");
                // Writing the text doesn't make the file executable, and without that permission
                // it couldn't be started as a program.
                python().setExecutePermission (true);
            }

            // The first entry is the script's path, since the shell's "$@" leaves out the
            // program's own name. Trimming drops the final line break.
            juce::StringArray args() const { return juce::StringArray::fromLines (folder.file ("args.txt").loadFileAsString().trim()); }
        };

        EditList constant (float value, int channels, juce::int64 length)
        {
            juce::AudioBuffer<float> buffer (channels, (int) length);
            // The sign flips at each sample, so RMS and peak both equal the given value and there
            // is no DC offset. Tests can then work out expected levels by hand.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < (int) length; ++i)
                    buffer.setSample (c, i, (i % 2) == 0 ? value : -value);
            return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), 48000.0));
        }
    }

    TEST (Generation, VersionsComeBackAtTheAskedShapeAndTheScratchFolderGoes)
    {
        // The fake Python writes its versions with sox, so without it there would be nothing to
        // read back.
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "needs sox";
        AIFolder ai;
        ai.fakePython();
        Generator::Request request;
        // The leading dash is deliberate: passed as a separate argument, such a prompt could be
        // taken for an option, so it must travel inside --prompt=.
        request.prompt = "-loud rain on a tin roof";
        request.negative = "low quality";
        request.seconds = 2.5;
        request.variations = 2;
        juce::String error;
        juce::StringArray statuses;
        std::vector<double> fractions;
        // One channel at 48 kHz and 120000 samples (2.5 s) are asked for, while the fake writes
        // 44.1 kHz stereo of 110250 frames. The result has to be mixed down, resampled and fitted
        // to the exact length.
        const auto versions = Generator().generate (request, 1, 48000.0, 120000, ai.scratch,
                                                    [&] (double f) { fractions.push_back (f); return true; }, error,
                                                    [&] (const juce::String& s) { statuses.add (s); });
        ASSERT_EQ (versions.size(), 2u) << error;
        for (auto& v : versions)
        {
            EXPECT_EQ (v.getNumChannels(), 1);
            EXPECT_EQ (v.getSampleRate(), 48000.0);
            EXPECT_EQ (v.getLength(), 120000);
            // A sine of amplitude 0.5 has an RMS of about 0.35, so 0.2 leaves room for the
            // conversion yet still catches silent or mostly empty versions.
            EXPECT_GT (measureRms (v, { 0, 120000 }), 0.2f);
        }
        const auto args = ai.args();
        EXPECT_TRUE (args[0].endsWith ("varn_generate.py")) << args[0];
        EXPECT_TRUE (args.contains ("--prompt=-loud rain on a tin roof")) << args.joinIntoString ("|");
        // Seconds are passed with three decimals, so 2.5 becomes 2.500.
        EXPECT_TRUE (args.contains ("--seconds=2.500")) << args.joinIntoString ("|");
        EXPECT_TRUE (args.contains ("--variations=2"));
        EXPECT_TRUE (args.contains ("--model=stabilityai/stable-audio-open-1.0"));
        EXPECT_TRUE (statuses.contains ("Loading the model (the first time, this can take a minute or two)...")) << statuses.joinIntoString ("|");
        // The fake noted its --out folder in out.txt, which lies outside that folder and so can
        // still be read after it has gone.
        EXPECT_FALSE (juce::File (ai.folder.file ("out.txt").loadFileAsString().trim()).exists()) << "the output folder is removed";
        ASSERT_FALSE (fractions.empty());
        EXPECT_NEAR (fractions.back(), 1.0, 1e-9);
    }

    // Neither prompt gets as far as the fake's sox loop, so this test has no need of sox.
    TEST (Generation, AnErrorLineFailsEvenWithExitCodeZeroAndAGatedModelSaysWhy)
    {
        AIFolder ai;
        ai.fakePython();
        Generator::Request request;
        request.variations = 1;
        juce::String error;
        request.prompt = "FAIL please";
        // The fake exits with 0 here, so the ERROR line alone has to turn the run into a failure,
        // and its text must reach the message.
        EXPECT_TRUE (Generator().generate (request, 2, 44100.0, 1000, ai.scratch, {}, error, {}).empty());
        EXPECT_EQ (error, "Generating failed: the pipeline broke");

        request.prompt = "GATED please";
        EXPECT_TRUE (Generator().generate (request, 2, 44100.0, 1000, ai.scratch, {}, error, {}).empty());
        // The raw "401 Client Error" would not tell the user what to do, so the message is checked
        // to start with the licence explanation instead.
        EXPECT_TRUE (error.startsWith ("The Stable Audio model needs you to accept its license")) << error;
    }

    TEST (Generation, WithoutPythonOrWithoutTorchItSaysWhatIsMissing)
    {
        AIFolder ai;
        Generator::Request request;
        juce::String error;
        // The AI folder doesn't exist yet, so this call meets a missing Python.
        EXPECT_TRUE (Generator().generate (request, 2, 44100.0, 1000, ai.scratch, {}, error, {}).empty());
        EXPECT_EQ (error, "Varn's AI tools aren't installed.");

        if (! juce::File ("/usr/bin/python3").existsAsFile())
            GTEST_SKIP() << "needs python3";
        ai.python().getParentDirectory().createDirectory();
        // With the system's Python linked in place of the fake, the real embedded script runs and
        // reports its own failed import.
        ASSERT_TRUE (juce::File ("/usr/bin/python3").createSymbolicLink (ai.python(), true));
        juce::ChildProcess probe;
        ASSERT_TRUE (probe.start ({ "/usr/bin/python3", "-c", "import torch" }));
        probe.waitForProcessToFinish (20000);
        // Exit code 0 means torch could be imported. The script would then get past the point
        // tested here, so the test is skipped.
        if (probe.getExitCode() == 0)
            GTEST_SKIP() << "this Python has torch";
        request.variations = 1;
        EXPECT_TRUE (Generator().generate (request, 2, 44100.0, 1000, ai.scratch, {}, error, {}).empty());
        EXPECT_TRUE (error.startsWith ("Generating failed: ") && error.contains ("torch")) << error;
    }

    TEST (Generation, LevelsAreMeasuredAndMatchedWithinTheCeiling)
    {
        test::TempFolder folder;
        ScratchSpace scratch { folder.file ("scratch") };
        const auto quiet = constant (0.1f, 2, 4800);
        EXPECT_NEAR (measureRms (quiet, { 0, 4800 }), 0.1f, 1e-6f);
        // An empty range has no samples to average; the answer must be 0 and not the result of
        // dividing by zero.
        EXPECT_EQ (measureRms (quiet, { 100, 100 }), 0.0f);

        // Going from 0.1 to 0.3 takes a gain of 3, and the peak of 0.3 stays under the 0.9
        // ceiling, so the target is met in full.
        const auto louder = matchLevel (quiet, 0.3f, 0.9f, scratch);
        ASSERT_TRUE (louder);
        EXPECT_NEAR (measureRms (*louder, { 0, 4800 }), 0.3f, 1e-5f);

        // Reaching 2.0 would take a gain of 20 and a peak of 2.0. The ceiling stops it at a gain
        // of 9, and since peak and RMS are equal in this signal, the RMS reads 0.9.
        const auto capped = matchLevel (quiet, 2.0f, 0.9f, scratch);
        ASSERT_TRUE (capped);
        EXPECT_NEAR (measureRms (*capped, { 0, 4800 }), 0.9f, 1e-5f) << "the peak stops at the ceiling";

        // No gain can lift silence to a target, and the needed ratio would divide by zero. The
        // call must still return audio, not fail.
        const auto silent = matchLevel (constant (0.0f, 1, 100), 0.3f, 0.9f, scratch);
        ASSERT_TRUE (silent);
        EXPECT_EQ (measureRms (*silent, { 0, 100 }), 0.0f);
    }
}

TEST (Generation, FindsTheModelHostLoginWhereTheHostsOwnToolsLook)
{
    varn::test::TempFolder temp;
    const auto home = temp.file ("hf-home"), cache = temp.file ("cache"), path = temp.file ("elsewhere/token");
    // create() also makes the parent folders, which don't exist yet.
    ASSERT_TRUE (home.getChildFile ("token").create() && home.getChildFile ("token").replaceWithText ("hf_x"));
    ASSERT_TRUE (cache.getChildFile ("huggingface/token").create() && cache.getChildFile ("huggingface/token").replaceWithText ("hf_y"));
    ASSERT_TRUE (path.create() && path.replaceWithText ("hf_z"));
    const auto empty = temp.file ("empty");
    ASSERT_TRUE (empty.createDirectory());

    // A null token or an empty File means the row leaves that variable out. The cache folder is
    // given in each row, so the lookup doesn't depend on the cache of whoever runs the tests.
    struct Case { const char* token; juce::File tokenPath, hfHome, cacheHome; bool found; };
    const Case cases[] = {
        { "hf_abc", {}, empty, empty, true },          // the token itself
        { nullptr, path, empty, empty, true },          // a token file named
        { nullptr, {}, home, empty, true },             // the host's home folder
        { nullptr, {}, empty, empty, false },           // a home without one: the cache isn't looked in
        { nullptr, {}, {}, cache, true },               // the cache folder's
        { nullptr, {}, {}, empty, false },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto text = [] (const juce::File& f) { return f == juce::File() ? juce::String() : f.getFullPathName(); };
        // Kept in named strings because toRawUTF8 returns a pointer into the string, which must
        // still be alive when the environment objects below read it.
        const auto tokenPath = text (c.tokenPath), hfHome = text (c.hfHome), cacheHome = text (c.cacheHome);
        // These four live for one pass of the loop, so a row's settings don't carry over to the
        // next.
        varn::test::ScopedEnvironment token ("HF_TOKEN", c.token);
        varn::test::ScopedEnvironment file ("HF_TOKEN_PATH", tokenPath.isEmpty() ? nullptr : tokenPath.toRawUTF8());
        varn::test::ScopedEnvironment hostHome ("HF_HOME", hfHome.isEmpty() ? nullptr : hfHome.toRawUTF8());
        varn::test::ScopedEnvironment cacheFolder ("XDG_CACHE_HOME", cacheHome.toRawUTF8());
        EXPECT_EQ (varn::Generator::hasModelHostToken(), c.found) << i;
    }
}

/*
 * Runs steps against real documents and checks what they leave behind: audio, history, selection,
 * clipboard, mixer, automation, inserts and files on disk. A line goes through the fixture, which
 * brings the registry, the runner, the clipboard and a temporary folder, and the runner then
 * changes the document or returns false with a message. Most documents are short tones made in
 * memory, so expected lengths and levels can be worked out by hand. Within a test the lines build
 * on each other, so their order matters: a curve lands on the track selected before it, and an
 * undo needs the step before it.
 */
#include "document/SourceKey.h"
#include "document/Workspace.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertPlan.h"
#include "plugins/PluginSettings.h"
#include "processing/ProcessRegistry.h"
#include "document/WorkspaceWriter.h"
#include "RunnerFixture.h"
#include "StepBuilder.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;
        // Several expected lengths are written out in samples and rest on this value, such as
        // 24000 for half a second, so changing it means changing them too.
        constexpr double rate = 48000.0;

        /** A tone of the length at the level, on every channel. */
        std::unique_ptr<Document> tone (int channels, int64 length, float level = 0.5f)
        {
            // AudioBuffer counts samples in int, hence the casts: a test tone has to stay short
            // enough to fit.
            juce::AudioBuffer<float> buffer (channels, (int) length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < (int) length; ++i)
                    buffer.setSample (c, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / rate));
            // The samples are moved into a workspace that the edit list shares, so nothing here
            // has to outlive the call. At the default level of 0.5 the peak is 20 * log10 (0.5) =
            // -6.02 dBFS, which a later test reads back.
            return std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), rate)),
                                               MarkerList());
        }

        /** Runs a program and returns what it printed on either stream. */
        juce::String output (const juce::StringArray& command)
        {
            juce::ChildProcess child;
            // A program that can't be started gives an empty string, not a failure here. The test
            // notices through what the program should have made or printed.
            if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return {};
            // Reads before waiting: a child that fills its output pipe stops until someone empties
            // it, so waiting first could hang until the timeout.
            auto text = child.readAllProcessOutput();
            child.waitForProcessToFinish (20000);
            return text;
        }

        // Takes the owning pointer by reference because a step may replace the document: "open"
        // fills an empty pointer and "close" leaves it null.
        bool run (test::RunnerFixture& fixture, std::unique_ptr<Document>& document, const juce::String& line, juce::String& error)
        {
            return fixture.run (document, line, error);
        }

        /** "hello um there um again um": three "um" from 0.6, 1.6 and 2.6 s, each 0.3 s. */
        void setWords (Document& document)
        {
            // Word i runs from 0.1 + 0.5 * i to 0.4 + 0.5 * i seconds. For i = 1 that's 0.6 to 0.9
            // s, or samples 28800 to 43200. The 0.5 added before the cast rounds to the nearest
            // sample, where the cast alone would cut downwards.
            std::vector<Annotation> words;
            const char* texts[] { "hello", "um", "there", "um", "again", "um" };
            for (int i = 0; i < 6; ++i)
                words.push_back ({ Range ((int64) (rate * (0.1 + 0.5 * i) + 0.5), (int64) (rate * (0.4 + 0.5 * i) + 0.5)), texts[i] });
            // The words are stored together with the audio they were timed against, so this has to
            // be called after the document has its audio.
            document.setTranscript (document.getState()->audio, words, "Transcript", SourceKey::mainAudio);
        }

        /** A process whose second render of a run fails with its reason. */
        class RefuseSecond final : public AudioProcess
        {
        public:
            // Static, so it counts renders no matter which instance does them. It also keeps its
            // value between runs, so a test has to set it to 0 before the run it wants to see
            // fail.
            static inline int renders = 0;

            const ProcessInfo& getInfo() const override
            {
                // Scripts call this process "refuse second": the capitals and the trailing dots of
                // the name aren't needed in a line.
                static const auto info = ProcessInfo::builtIn ("RFSE", "Refuse Second...", "Effects");
                return info;
            }

            bool render (const EditList& source, const juce::NamedValueSet&, WorkspaceWriter& writer, const ProgressCallback&) override
            {
                // Counts first, then compares, so the first render passes, the second fails and
                // any later one would pass again.
                if (++renders == 2)
                    return false;
                // The renders that pass copy their source unchanged, so a failed run can't be
                // confused with a change of sound.
                juce::AudioBuffer<float> buffer (source.getNumChannels(), (int) source.getLength());
                source.read (buffer, 0, 0, (int) source.getLength());
                return writer.write (buffer, 0, buffer.getNumSamples());
            }

            // The reason depends on the same counter, so it's there only between the failed second
            // render and the next one.
            juce::String getRenderError() const override { return renders == 2 ? "Refused." : juce::String(); }
        };
    }

    // The one test that goes through real audio files from end to end, with sox making the input
    // and measuring the result so that the check doesn't rest on the code under test.
    TEST (ScriptRunner, OpensNormalizesSavesAndClosesAFile)
    {
        test::RunnerFixture fixture;
        const auto in = fixture.folder.file ("in.wav"), out = fixture.folder.file ("out.wav");
        output ({ "sox", "-n", "-r", "48000", "-b", "16", "-c", "2", in.getFullPathName(), "synth", "10", "sine", "1000", "vol", "-6dB" });
        // Stops the test at once where sox isn't installed, as the steps after it would only fail
        // with less helpful messages.
        ASSERT_TRUE (in.existsAsFile()) << "sox is needed";

        std::unique_ptr<Document> document;
        juce::String error;
        // The plain lines are wrapped in juce::String because a braced list in a range-for needs
        // all its elements to have one type, and the joined ones are already juce::String.
        for (const auto& line : { "open \"" + in.getFullPathName() + "\"", juce::String ("select all"), juce::String ("normalize to -1 dB"),
                                  "save as \"" + out.getFullPathName() + "\" wav 24-bit" })
        {
            ASSERT_TRUE (run (fixture, document, line, error)) << line << ": " << error;
            ASSERT_NE (document, nullptr) << line;
        }
        // Four lines have run but only normalize changed the audio, so opening, selecting and
        // saving must not appear in the history.
        ASSERT_EQ (document->getHistory().size(), 1u);
        EXPECT_EQ (document->getHistory().back().scriptLine, "normalize to -1 dB");
        EXPECT_EQ (document->getFile(), out);
        // Saving has to mark the current state as the saved one, or closing would still see
        // unsaved changes.
        EXPECT_FALSE (document->isEdited());
        ASSERT_TRUE (run (fixture, document, "close", error)) << error;
        EXPECT_EQ (document, nullptr);

        // sox prints its statistics on the error stream, which is why the helper reads both.
        const auto stat = output ({ "sox", out.getFullPathName(), "-n", "stat" });
        const auto maximum = stat.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).trim().getDoubleValue();
        // -1 dB is 10^(-1 / 20) = 0.891 of full scale.
        EXPECT_NEAR (maximum, 0.891, 0.001) << stat;
        EXPECT_EQ (output ({ "soxi", "-b", out.getFullPathName() }).trim(), "24");

        // The document is null after "close", so the runner has to refuse before touching it, and
        // the message repeats the step's own line.
        EXPECT_FALSE (run (fixture, document, "normalize to -1 dB", error));
        EXPECT_EQ (error, "There's no document to normalize to -1 dB: open one first.");
        // The same question can be asked of a step without running it. "close" needs a document,
        // while "open" is how one gets there.
        EXPECT_TRUE (ScriptRunner::needsDocument (test::step ("close")));
        EXPECT_FALSE (ScriptRunner::needsDocument (test::step ("open")));
    }

    TEST (ScriptRunner, FileStepsRefuseWhatTheyCannotDo)
    {
        test::RunnerFixture fixture;
        auto document = tone (1, 4800);
        juce::String error;
        const auto here = juce::File::getCurrentWorkingDirectory();
        const auto wav = fixture.folder.file ("a.wav");
        struct Case { juce::String line, message; };
        // All of these run on one unsaved, unedited document, and the later rows depend on that:
        // if a save in an earlier row went through, "save" would have a file to write to and its
        // message would no longer come.
        const Case cases[] {
            { "open \"in.wav\"", "There's no file \"in.wav\"." },
            { "open \"~bob/x.wav\"", "There's no file \"~bob/x.wav\"." },
            { "save as \"" + wav.getFullPathName() + "\" wav 12-bit", "WAV files can't be 12-bit." },
            { "save as \"" + fixture.folder.file ("a.xyz").getFullPathName() + "\"", "Varn can't save \"xyz\" files." },
            { "save as \"b.wav\"", "Save as where? Give the whole path: \"b.wav\" isn't one." },
            { "save", "The document hasn't been saved before: use \"save as\" with a path." },
            { "undo", "There's nothing to undo." },
            { "redo", "There's nothing to redo." },
        };
        for (const auto& c : cases)
        {
            EXPECT_FALSE (run (fixture, document, c.line, error)) << c.line;
            EXPECT_EQ (error, c.message) << c.line;
        }
        // The refused 12-bit save must not leave a file behind, not even an empty one.
        EXPECT_FALSE (wav.exists());

        // A format named in the line wins over the extension in the path, so c.wav with "flac" is
        // written as c.flac.
        ASSERT_TRUE (run (fixture, document, "save as \"" + fixture.folder.file ("c.wav").getFullPathName() + "\" flac", error)) << error;
        EXPECT_TRUE (fixture.folder.file ("c.flac").existsAsFile());
        // With no format in the line, the extension decides, and the document remembers the choice
        // in its file settings.
        ASSERT_TRUE (run (fixture, document, "save as \"" + fixture.folder.file ("d.aif").getFullPathName() + "\"", error)) << error;
        EXPECT_TRUE (fixture.folder.file ("d.aif").existsAsFile());
        EXPECT_EQ (document->fileSettings.format, "AIFF file");
        // The project path has no extension here, so .varn is added.
        ASSERT_TRUE (run (fixture, document, "save as project \"" + fixture.folder.file ("Song").getFullPathName() + "\"", error)) << error;
        EXPECT_EQ (document->getProjectFile(), fixture.folder.file ("Song.varn"));
        EXPECT_TRUE (fixture.folder.file ("Song.varn").existsAsFile());
        juce::ignoreUnused (here);
    }

    TEST (ScriptRunner, TheEnvironmentSetsWhatAStepMayUse)
    {
        test::RunnerFixture fixture;
        // An ordinary save in its own scope, made with the fixture's full environment. It gives
        // the "open" row below a file that does exist, so its refusal can only come from the
        // environment.
        const auto existing = fixture.folder.file ("take.wav");
        {
            auto document = tone (1, 4800);
            juce::String error;
            ASSERT_TRUE (run (fixture, document, "save as \"" + existing.getFullPathName() + "\"", error)) << error;
        }
        test::TempFolder empty;
        // A copy, so the members cleared below don't change the fixture's own runner.
        auto environment = fixture.runner.getEnvironment();
        environment.audioFiles = nullptr;
        environment.plugins = nullptr;
        juce::StringArray notes;
        // Captures the list by reference. The list is declared before the runner that may call
        // this, so it's destroyed after it.
        environment.onNote = [&notes] (const juce::String& note) { notes.add (note); };
        const ScriptRunner runner (environment);
        const auto runLine = [&] (std::unique_ptr<Document>& document, const juce::String& line, juce::String& error)
        {
            // The step is dereferenced only after the check on the next line, so a line that
            // doesn't parse returns false with the parser's message, like a step that fails to
            // run.
            const auto step = Script::parseLine (line, fixture.registry, error);
            return step && runner.run (document, *step, {}, error);
        };

        auto document = tone (2, 48000);
        juce::String error;
        const auto target = empty.file ("x").getFullPathName();
        struct Case { juce::String line, message; };
        const Case cases[] {
            { "open \"" + existing.getFullPathName() + "\"", "Opening files isn't possible here." },
            { "add track from \"" + existing.getFullPathName() + "\"", "Adding a track from a file isn't possible here." },
            { "save", "Saving files isn't possible here." },
            { "save as \"" + target + ".wav\"", "Saving files isn't possible here." },
            { "save as project \"" + target + ".varn\"", "Saving files isn't possible here." },
        };
        for (const auto& c : cases)
        {
            EXPECT_FALSE (runLine (document, c.line, error)) << c.line;
            EXPECT_EQ (error, c.message) << c.line;
        }
        // Counts folders as well as files, so a save that only made a directory before giving up
        // would show too.
        EXPECT_EQ (empty.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // The refused "open" must leave the current document in place.
        ASSERT_NE (document, nullptr);

        ASSERT_TRUE (runLine (document, "plug-in \"Brimtone-6\"", error)) << error;
        EXPECT_EQ (document->getHistory().size(), 1u);

        // An empty selection at the start, so the peak reported isn't that of a stretch selected
        // earlier.
        document->setSelection ({ 0, 0 });
        ASSERT_TRUE (runLine (document, "find peak", error)) << error;
        ASSERT_EQ (notes.size(), 1);
        EXPECT_TRUE (notes[0].startsWith ("Peak: -6.02 dBFS at ")) << notes[0];
        EXPECT_TRUE (notes[0].contains (" s, in ")) << notes[0];

        // Digital silence has no finite level in dB, so the note gives a floor of -144 and the
        // position 0.
        auto silent = std::make_unique<Document> (EditList::silence (1, rate, 4800), MarkerList());
        ASSERT_TRUE (runLine (silent, "find peak", error)) << error;
        ASSERT_EQ (notes.size(), 2);
        EXPECT_TRUE (notes[1].startsWith ("Peak: -144.00 dBFS at 0.000 s, in ")) << notes[1];
    }

    // A step on every "um" is carried out once per word but has to look like one step from
    // outside: one history entry, with the selection and the blend length as they were, also when
    // it fails halfway.
    TEST (ScriptRunner, AWordTargetIsOneUndoStep)
    {
        test::RunnerFixture fixture;
        fixture.registry.add<RefuseSecond>();
        auto document = tone (1, (int64) (rate * 3), 0.25f);
        setWords (*document);
        // Values unlike any word's range, so a selection the runner moved for a word and didn't
        // put back would be noticed. The blend length below serves the same purpose.
        document->setSelection ({ 100, 200 });
        document->blendSettings.lengthMs = 80.0;
        juce::String error;

        ASSERT_TRUE (run (fixture, document, "normalize to -1 dB on every word \"um\"", error)) << error;
        ASSERT_EQ (document->getHistory().size(), 1u);
        EXPECT_EQ (document->getHistory().back().scriptLine, "normalize to -1 dB on every word \"um\"");
        EXPECT_EQ (document->getSelection(), Range (100, 200));
        EXPECT_EQ (document->blendSettings.lengthMs, 80.0);
        // Louder on each word, not between them.
        juce::AudioBuffer<float> buffer (1, (int) document->getState()->audio.getLength());
        document->getState()->audio.read (buffer, 0, 0, buffer.getNumSamples());
        // Each window starts 0.1 s into an "um" and is 2000 samples, about 0.04 s, long, so it
        // stays clear of the word's edges. The tone was 0.25 and -1 dB is 0.891.
        for (const auto word : { 0.7, 1.7, 2.7 })
            EXPECT_GT (buffer.getMagnitude (0, (int) (rate * word), 2000), 0.8f) << word;
        // 1.2 s lies inside "there", which must still have its level of 0.25.
        EXPECT_LT (buffer.getMagnitude (0, (int) (rate * 1.2), 2000), 0.3f);

        ASSERT_TRUE (run (fixture, document, "undo", error)) << error;
        // Set back just before the run, so that the failing render is the second "um".
        RefuseSecond::renders = 0;
        EXPECT_FALSE (run (fixture, document, "refuse second on every word \"um\"", error));
        // The message says where it failed: the second "um" starts at 1.6 s.
        EXPECT_TRUE (error.startsWith ("At 0:01")) << error;
        EXPECT_TRUE (error.endsWith ("Refused.")) << error;
        EXPECT_EQ (document->blendSettings.lengthMs, 80.0);

        document = tone (1, (int64) (rate * 3), 0.25f);
        setWords (*document);
        const auto before = document->getState()->audio.getLength();
        // Every shortened word moves the audio after it by about 0.15 s, so this fails if later
        // words are still looked for at their old places in the new audio.
        ASSERT_TRUE (run (fixture, document, "change speed to 200% on every word \"um\"", error)) << error;
        EXPECT_EQ (document->getHistory().size(), 1u);
        // Each word lands on itself: three words of about 0.3 s at double speed, about 0.45 s shorter.
        const auto shorter = (double) (before - document->getState()->audio.getLength()) / rate;
        EXPECT_NEAR (shorter, 0.45, 0.1);

        // A step on words that are never said does nothing and succeeds, so a script can go on.
        // Selecting such a word is an error, because the lines after it would work on the wrong
        // stretch.
        EXPECT_TRUE (run (fixture, document, "normalize to -1 dB on every word \"banana\"", error)) << error;
        EXPECT_FALSE (run (fixture, document, "select the word \"banana\"", error));
        EXPECT_EQ (error, "\"banana\" isn't said in the transcript.");
    }

    TEST (ScriptRunner, EditingStepsUseTheRunnersClipboard)
    {
        test::RunnerFixture fixture;
        auto document = tone (1, 48000);
        // A clipboard of a length nothing else here produces, so the refused copy below can be
        // seen to have left it alone.
        fixture.clipboard.audio = EditList::silence (1, rate, 100);
        document->setSelection ({ 1000, 1000 });
        juce::String error;
        EXPECT_FALSE (run (fixture, document, "copy", error));
        EXPECT_EQ (error, "Select something to copy first.");
        EXPECT_EQ (fixture.clipboard.audio.getLength(), 100);

        ASSERT_TRUE (run (fixture, document, "select 0:00 to 0:00.5", error)) << error;
        ASSERT_TRUE (run (fixture, document, "copy", error)) << error;
        EXPECT_EQ (fixture.clipboard.audio.getLength(), 24000);
        // Moves the cursor to the end, so the paste adds to the audio and replaces nothing: 48000
        // + 24000 = 72000 samples.
        ASSERT_TRUE (run (fixture, document, "go to end", error)) << error;
        ASSERT_TRUE (run (fixture, document, "paste", error)) << error;
        EXPECT_EQ (document->getState()->audio.getLength(), 72000);
        EXPECT_EQ (document->getHistory().back().name, "Paste");

        const auto steps = document->getHistory().size();
        // Converting to the rate the document already has succeeds without adding a history entry.
        ASSERT_TRUE (run (fixture, document, "convert sample rate to 48000", error)) << error;
        EXPECT_EQ (document->getHistory().size(), steps);
        // Halving the rate halves the samples, 72000 to 36000, and the length stays 1.5 s.
        ASSERT_TRUE (run (fixture, document, "convert sample rate to 24000", error)) << error;
        EXPECT_EQ (document->getState()->audio.getSampleRate(), 24000.0);
        EXPECT_EQ (document->getState()->audio.getLength(), 36000);
        EXPECT_FALSE (run (fixture, document, "mix down tracks", error));
        EXPECT_EQ (error, "There are no tracks to mix down.");
    }

    TEST (ScriptRunner, InsertStepsWorkOnTheDocumentsChain)
    {
        test::RunnerFixture fixture;
        auto document = tone (2, 4800);
        InsertPlan plan;
        // Slots count from 0 here and inserts from 1 in a script, so slots[0] is insert 1 and
        // slots[3] is insert 4.
        plan.slots[0] = InsertPlan::Slot { "Brimtone-6" };
        plan.slots[3] = InsertPlan::Slot { "No Such Plug-in" };
        document->insertPlan = std::make_shared<const InsertPlan> (plan);
        juce::String error;

        // Selecting has nothing to do with inserts, so the plan the document carries must not be
        // loaded yet.
        ASSERT_TRUE (run (fixture, document, "select all", error)) << error;
        EXPECT_FALSE (document->insertPlanLoaded);
        // A step on an insert loads the plan before it looks at the slot, so the plan counts as
        // loaded although this step fails.
        EXPECT_FALSE (run (fixture, document, "set insert 2 \"Gain\" 3 dB", error));
        EXPECT_EQ (error, "Insert 2 is empty.");
        EXPECT_TRUE (document->insertPlanLoaded);
        // The reference is kept while later steps run, so the runner has to go on using this same
        // chain for the document.
        auto& chain = fixture.runner.getInserts (*document);
        ASSERT_NE (chain.getPlugin (0), nullptr);
        // A name that can't be found leaves its slot empty and doesn't keep the others from
        // loading.
        EXPECT_EQ (chain.getPlugin (3), nullptr);

        ASSERT_TRUE (run (fixture, document, "insert 2 \"Kelvane-1\"", error)) << error;
        ASSERT_NE (chain.getPlugin (1), nullptr);
        ASSERT_TRUE (run (fixture, document, "bypass insert 2", error)) << error;
        EXPECT_TRUE (chain.isBypassed (1));
        ASSERT_TRUE (run (fixture, document, "remove insert 2", error)) << error;
        // Removing from a slot that's already empty succeeds, so a script can be run again from
        // the start.
        ASSERT_TRUE (run (fixture, document, "remove insert 2", error)) << error;
        EXPECT_EQ (chain.getPlugin (1), nullptr);
        const auto recorded = ScriptRunner::getInsertPlan (*document);
        ASSERT_NE (recorded, nullptr);
        EXPECT_TRUE (recorded->slots[0].has_value());
        EXPECT_FALSE (recorded->slots[1].has_value());
        // Inserting, bypassing and removing don't go into the undo history.
        EXPECT_TRUE (document->getHistory().empty());

        // A document that carried no plan records what its steps put in.
        auto plain = tone (1, 4800);
        EXPECT_EQ (ScriptRunner::getInsertPlan (*plain), nullptr);
        ASSERT_TRUE (run (fixture, plain, "insert 1 \"Brimtone-6\"", error)) << error;
        const auto planned = ScriptRunner::getInsertPlan (*plain);
        ASSERT_NE (planned, nullptr);
        EXPECT_TRUE (planned->slots[0].has_value());
    }

    TEST (ScriptRunner, LevelsPansCurvesAndTrackChoices)
    {
        test::RunnerFixture fixture;
        auto document = tone (2, 48000 * 2);
        document->addTrack ("Music", document->getState()->audio, false);
        document->addTrack ("Voice", document->getState()->audio, false);
        const auto& mixer = *document->getMixer();
        juce::String error;

        struct Level { const char* line; float gain, pan; };
        // The rows run on one mixer and leave their values behind, which is why the pan rows
        // expect the gain of 0.501 from the row before them. -6 dB is 10^(-6 / 20) = 0.501, the
        // lowest level, -96 dB, counts as silence, and left is negative.
        const Level levels[] {
            { "set volume to -96 dB", 0.0f, 0.0f }, { "set volume to 50%", 0.5f, 0.0f }, { "set volume to -6 dB", 0.501f, 0.0f },
            { "set pan to 30% left", 0.501f, -0.3f }, { "set pan to center", 0.501f, 0.0f },
        };
        for (const auto& l : levels)
        {
            ASSERT_TRUE (run (fixture, document, l.line, error)) << l.line << ": " << error;
            EXPECT_NEAR (mixer.get (0).gain, l.gain, 0.001) << l.line;
            EXPECT_NEAR (mixer.get (0).pan, l.pan, 0.001) << l.line;
        }

        // The tracks list leaves out the main audio, so index 1 is the second added track,
        // "Voice", which a script counts as track 3.
        const auto voice = document->getState()->tracks[1].id;
        ASSERT_TRUE (run (fixture, document, "select the last track", error)) << error;
        EXPECT_EQ (document->getSelectedTracks(), std::set<int> { voice });
        // The points are given out of order on purpose: they have to be stored sorted by time,
        // with 0:00 first. The curve goes to the track selected just before.
        ASSERT_TRUE (run (fixture, document, "volume curve 0:01 -6 dB, 0:00 0 dB, 0:02 -3 dB", error)) << error;
        const auto* drawn = document->getState()->automation.find (voice, volumeParam);
        ASSERT_NE (drawn, nullptr);
        ASSERT_EQ (drawn->points.size(), 3u);
        EXPECT_EQ (drawn->points[0].position, 0);
        EXPECT_EQ (drawn->points[1].value, -6.0f);
        // The document is 2 s long, so a point at 3 s is refused.
        EXPECT_FALSE (run (fixture, document, "volume curve 0:01 -6 dB, 0:03 0 dB", error));
        EXPECT_EQ (error, "0:03 is past the end.");
        EXPECT_FALSE (run (fixture, document, "select tracks 7", error));
        EXPECT_EQ (error, "There's no track 7: there are 3.");
        // Track 1 in a script is the main audio, whose id is 0.
        ASSERT_TRUE (run (fixture, document, "select tracks 1", error)) << error;
        EXPECT_EQ (document->getSelectedTracks(), std::set<int> { 0 });
        ASSERT_TRUE (run (fixture, document, "select no tracks", error)) << error;
        EXPECT_TRUE (document->getSelectedTracks().empty());

        // An insert curve reads its values from their text: the playing parameter never moves.
        ASSERT_TRUE (run (fixture, document, "insert 1 \"Brimtone-6\"", error)) << error;
        auto* plugin = fixture.runner.getInserts (*document).getPlugin (0);
        ASSERT_NE (plugin, nullptr);
        auto* gain = PluginSettings::find (*plugin, "Band 3 Gain");
        ASSERT_NE (gain, nullptr);
        // Kept to show that turning "-12 dB" into a curve value doesn't do so by setting the live
        // parameter.
        const auto before = gain->getValue();
        ASSERT_TRUE (run (fixture, document, "insert 1 curve \"Band 3 Gain\" 0:00 0 dB, 0:01 -12 dB", error)) << error;
        EXPECT_EQ (gain->getValue(), before);
        // The curve is stored under the track, the slot and the parameter's index, all counted
        // from 0.
        const auto* curve = document->getState()->automation.find (0, insertParam (0, gain->getParameterIndex()));
        ASSERT_NE (curve, nullptr);
        EXPECT_NEAR (curve->points[1].value, 0.25f, 0.01f);   // -12 of -24..24 dB
        // Text the parameter can't read as a value refuses the step, and the parameter must not
        // have moved in this case either.
        EXPECT_FALSE (run (fixture, document, "insert 1 curve \"Band 3 Gain\" 0:00 0 dB, 0:01 loud", error));
        EXPECT_EQ (gain->getValue(), before);
        EXPECT_FALSE (run (fixture, document, "insert 2 curve \"Gain\" 0:00 0 dB", error));
        EXPECT_EQ (error, "Insert 2 is empty: put a plug-in in it first.");
        ASSERT_TRUE (run (fixture, document, "clear insert 1 curves", error)) << error;
        EXPECT_EQ (document->getState()->automation.find (0, insertParam (0, gain->getParameterIndex())), nullptr);
    }
}

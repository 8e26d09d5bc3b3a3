// Separating stems and generating audio from the editor, against a fake stem separator and a
// fake Python for the generation script (shell scripts with sox).

#include "editor/DocumentEditor.h"

#include "analysis/Demucs.h"
#include "processing/analysis/Generator.h"
#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/UsageStats.h"
#include "app/ContextFixture.h"
#include "audio/Transport.h"
#include "document/Workspace.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/DemucsSettingsComponent.h"
#include "controls/dialogs/LaunchFitted.h"
#include "controls/dialogs/ProcessDialog.h"
#include "views/inspector/AskSection.h"
#include "DisplaySupport.h"
#include "FakeDemucs.h"
#include "Pictures.h"
#include "TestSupport.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        namespace Id = CommandIds;
        using int64 = juce::int64;

        // The constructor runs while this file's globals are initialised, so the display is ready
        // before the first test here builds a component.
        struct Prepare
        {
            Prepare() { test::prepareDisplay(); }
        } prepare;

        // The fake scripts make their audio with sox, so tests that let one run skip themselves
        // without it. Only this one path counts: a sox installed elsewhere is taken as missing.
        bool hasSox() { return juce::File ("/usr/bin/sox").existsAsFile(); }

        /** A stereo 44.1 kHz document: a 0.3 sine for the first `loud` samples, silence after. */
        std::unique_ptr<Document> sineDocument (int64 length, int64 loud)
        {
            // Both channels carry the same sine. A step of 0.06 radians a sample is about 421 Hz
            // at 44.1 kHz, and a peak of 0.3 gives an RMS of about 0.212, the level the tests
            // compare against. `loud` must not exceed `length`, as the loop writes that many
            // samples without checking.
            juce::AudioBuffer<float> buffer (2, (int) length);
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < (int) loud; ++i)
                    buffer.setSample (c, i, 0.3f * std::sin ((float) i * 0.06f));
            return std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0)),
                                               MarkerList());
        }

        // Everything one test needs: settings and files in the fixture's folder, the application
        // context made from them, and one editor. A test sets up its fakes, calls open(), starts
        // an operation and pumps messages until the operation is done. The destructor closes
        // whatever dialogs a failed or finished test left showing.
        struct ToolsEditor
        {
            test::ContextFixture fixture;
            AppContext& context;
            std::unique_ptr<DocumentEditor> editor;

            // The comma expression fixes the order: the device state has to be in the settings
            // before make() builds the context. `fixture` is declared before `context` because the
            // reference is initialised from it.
            ToolsEditor()
                : context ((fixture.writeSettings ("audioDeviceState", test::ContextFixture::offlineDeviceState()), fixture.make()))
            {
                // This hook is static and so shared by all tests in the process. The destructor
                // clears it again so that the fixed answer doesn't reach tests outside this
                // fixture.
                Demucs::deviceForTesting = [] { return juce::String ("cpu"); };
            }

            ~ToolsEditor()
            {
                // Dialogs close through the message loop, so each round waits until another
                // dialog, or none, is in front before it looks again. Several open dialogs are
                // thus cancelled one after the other, from the front.
                while (auto* dialog = ProcessSettingsComponent::getFront())
                {
                    dialog->pressCancel();
                    test::runMessagesUntil ([dialog] { return ProcessSettingsComponent::getFront() != dialog; }, 2000);
                }
                // Alerts come after the process dialogs, so one that shows up while those are
                // being cancelled is closed here too.
                while (auto* alert = getFrontAlert())
                {
                    alert->exitModalState (0);
                    test::runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
                }
                closeFittedDialogs();
                if (context.transport != nullptr)
                    context.transport->stop();
                // The editor was built on the context, so it goes while context and fixture are
                // still alive, and before the device hook is cleared. Members are only destroyed
                // after this body has run.
                editor.reset();
                Demucs::deviceForTesting = nullptr;
            }

            // Replaces the editor of an earlier call, so references from that call, and from
            // doc(), end here. The fixed size gives the editor a layout although no window holds
            // it.
            DocumentEditor& open (std::unique_ptr<Document> document)
            {
                editor = std::make_unique<DocumentEditor> (context, std::move (document));
                editor->setBounds (0, 0, 1000, 500);
                return *editor;
            }

            // Valid only after open(), as there is no editor before it.
            Document& doc() { return editor->getDocument(); }

            /** The text of the AI Tools dialog once it shows (empty when it doesn't). */
            static juce::String aiToolsText()
            {
                juce::DialogWindow* window = nullptr;
                // The window may appear only after some messages have run, so the lambda looks it
                // up afresh each time and keeps the last result. When it never shows, the call
                // takes the full five seconds before it returns the empty text.
                test::runMessagesUntil ([&] { return (window = test::findDialogWindow ("AI Tools")) != nullptr; }, 5000);
                auto* panel = window != nullptr ? dynamic_cast<DemucsSettingsComponent*> (window->getContentComponent()) : nullptr;
                return panel != nullptr ? panel->getInfoText() : juce::String();
            }

            // Waits for an alert to be in front and returns its title, or an empty string after
            // the timeout. Some tests call it only for the wait and ignore the title.
            static juce::String alertTitle (int timeoutMs = 5000)
            {
                juce::AlertWindow* alert = nullptr;
                test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, timeoutMs);
                return alert != nullptr ? alert->getName() : juce::String();
            }

            /** A fake demucs that logs its command line and writes vocals, drums, bass and other
                (or the stem and no_<stem>) as quieter copies of its input. */
            juce::File fakeDemucs()
            {
                // The returned path still has to be given to setDemucsPath(). The tests read the
                // logged command lines back from calls.txt.
                return test::writeFakeDemucs (fixture.folder.file ("demucs"), fixture.folder.file ("calls.txt"));
            }

            /** A fake Python for the generation script: writes each asked version as a 0.5
                stereo sine of the asked seconds. */
            void fakePython()
            {
                // The script has to stand exactly where the virtual environment's interpreter is
                // expected, so that the editor starts it in place of a real Python.
                const auto python = Generator::getAIDirectory().getChildFile ("venv/bin/python");
                python.getParentDirectory().createDirectory();
                // `shift` drops the first argument, and the rest are logged one to a line. The
                // loop then picks out length, count and output folder: with --seconds=5.000 and
                // --variations=2 it writes version-1.wav and version-2.wav, five seconds each. The
                // last argument forces plain \n line ends, since a carriage return would become
                // part of the shell commands.
                python.replaceWithText ("#!/bin/sh\n"
                                        "shift\n"
                                        "printf '%s\\n' \"$@\" > '" + fixture.folder.file ("args.txt").getFullPathName() + "'\n"
                                        "for a in \"$@\"; do case \"$a\" in\n"
                                        "  --seconds=*) seconds=\"${a#--seconds=}\";; --variations=*) n=\"${a#--variations=}\";;\n"
                                        "  --out=*) out=\"${a#--out=}\";; esac; done\n"
                                        "i=1; while [ $i -le \"$n\" ]; do\n"
                                        "  sox -n -r 44100 -c 2 \"$out/version-$i.wav\" synth \"$seconds\" sine 300 vol 0.5; i=$((i+1)); done\n",
                                        false, false, "\n");
                // A file written as text isn't executable, and the script is started as a program.
                python.setExecutePermission (true);
            }

            juce::StringArray generationArgs() const
            {
                // One entry for each argument, so a prompt with spaces stays whole and contains()
                // compares complete arguments. Without trim() the last line break would add an
                // empty entry.
                return juce::StringArray::fromLines (fixture.folder.file ("args.txt").loadFileAsString().trim());
            }

            /** Puts that version in and waits for its step. */
            bool use (int version)
            {
                // `version` counts from zero, so 1 is the second one made. The state is taken
                // before the request because a changed state is the sign that the step arrived.
                // False means that ten seconds passed without one.
                const auto before = doc().getState();
                editor->assistant.useGenerated (version);
                return test::runMessagesUntil ([&] { return ! editor->processing && doc().getState() != before; }, 10000);
            }

            // Starts a generation and waits until at least one version is there. The tests use
            // placement 0 to insert at the cursor, 1 to layer on a new track and 2 to fill the
            // selection.
            bool generate (int placement, const juce::String& prompt, int versions = 1)
            {
                // Versions left from an earlier run would end the wait below at once.
                editor->assistant.generated.versions.clear();
                // True goes straight to generating. With false, a prompt that sounds like an edit
                // brings up a question first, and the wait would run out.
                editor->assistant.generateAudio ({ prompt, {}, placement, versions }, true);
                return test::runMessagesUntil ([this] { return ! editor->processing && ! editor->assistant.generated.versions.empty(); }, 20000);
            }
        };

        // Joins the text of all labels directly inside the front alert. It doesn't wait, so call
        // alertTitle() first; without an alert the result is empty.
        juce::String alertText()
        {
            juce::String all;
            if (auto* alert = getFrontAlert())
                for (auto* child : alert->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        all << label->getText();
            return all;
        }

        // Positions are in samples. For scale: the document's sine measures about 0.212 and the
        // generated 0.5 sine about 0.354, so a bound of 0.3 tells the two apart.
        float rmsOf (const EditList& audio, int64 start, int64 end) { return measureRms (audio, { start, end }); }
    }

    //==============================================================================
    TEST (DocumentStems, FourStemsBecomeTracksOverTheRestAsOneUndoStep)
    {
        if (! hasSox())
            GTEST_SKIP() << "needs sox";
        ToolsEditor e;
        auto& editor = e.open (sineDocument (88200, 88200));
        e.context.setDemucsPath (e.fakeDemucs());
        const auto before = e.doc().getState();
        // The command only leads to the settings dialog. The document changes after OK, which is
        // why `before` can be taken ahead of it.
        ASSERT_TRUE (editor.perform (juce::ApplicationCommandTarget::InvocationInfo (Id::separateStems)));

        ASSERT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() != nullptr; }, 3000));
        auto* dialog = ProcessSettingsComponent::getFront();
        EXPECT_EQ (dialog->getTitle(), "Separate into Stems (AI)");
        auto* window = dialog->getTopLevelComponent();
        test::savePicture (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f), "SeparateStemsDialog.png");
        dialog->pressOK();
        // Both conditions matter: the state must have changed, and the editor must have finished,
        // before the tracks and the history are read.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState() != before && ! editor.processing; }, 20000));

        const auto calls = e.fixture.folder.file ("calls.txt").loadFileAsString();
        // The log holds the whole command line. The space after the model name makes the match end
        // there, so a longer model name doesn't pass.
        EXPECT_TRUE (calls.contains ("-n htdemucs_ft ")) << "best separation is on by default: " << calls;
        const auto state = e.doc().getState();
        juce::StringArray names;
        for (auto& track : state->tracks)
        {
            names.add (track.name);
            EXPECT_EQ (track.audio.getLength(), 88200);
        }
        // The comparison includes the order, so this also fixes the order in which the tracks are
        // added.
        EXPECT_EQ (names, juce::StringArray ({ "Vocals", "Drums", "Bass", "Other" }));
        EXPECT_EQ (state->audio.getLength(), 88200);
        EXPECT_LT (rmsOf (state->audio, 0, 88200), rmsOf (before->audio, 0, 88200) * 0.2f) << "the rest is what the stems leave";
        EXPECT_EQ (e.doc().getHistory().back().name, "Separate into Stems");

        ASSERT_TRUE (e.doc().undo());
        // Undo has to bring back the very same state, not just one that sounds alike.
        EXPECT_EQ (e.doc().getState(), before);
    }

    TEST (DocumentStems, TwoStemsAtStandardQualityAskForVocalsOnTheSelection)
    {
        if (! hasSox())
            GTEST_SKIP() << "needs sox";
        ToolsEditor e;
        // Set before the dialog opens, since it starts from the stored settings. The empty set
        // first clears any other stored value.
        e.context.processSettings["STEM"] = juce::NamedValueSet();
        e.context.processSettings["STEM"].set ("stems", 2);
        e.context.processSettings["STEM"].set ("quality", 0);
        auto& editor = e.open (sineDocument (88200, 88200));
        e.context.setDemucsPath (e.fakeDemucs());
        // One second, from 0.5 s to 1.5 s of the two-second document, which leaves audio on both
        // sides to check.
        e.doc().setSelection ({ 22050, 66150 });
        const auto before = e.doc().getState();
        editor.tools.separateStems();
        ASSERT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() != nullptr; }, 3000));
        ProcessSettingsComponent::getFront()->pressOK();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState() != before && ! editor.processing; }, 20000));

        const auto calls = e.fixture.folder.file ("calls.txt").loadFileAsString();
        // The space after "htdemucs" matters here: without it the check would also accept
        // "htdemucs_ft", the model of the best quality.
        EXPECT_TRUE (calls.contains ("-n htdemucs ") && calls.contains ("--two-stems=vocals")) << calls;
        const auto state = e.doc().getState();
        ASSERT_EQ (state->tracks.size(), 2u);
        EXPECT_EQ (state->tracks[0].name, "Vocals");
        EXPECT_EQ (state->tracks[1].name, "No Vocals");
        EXPECT_GT (rmsOf (state->tracks[0].audio, 22050, 66150), 0.05f);
        // Exactly zero, not just quiet: a stem track holds silence outside the separated
        // selection.
        EXPECT_EQ (rmsOf (state->tracks[0].audio, 0, 22050), 0.0f);
    }

    TEST (DocumentStems, TheAssistantTakesAStemOutOfTheMixOrProcessesItThroughDemucs)
    {
        if (! hasSox())
            GTEST_SKIP() << "needs sox";
        ToolsEditor e;
        auto options = e.context.options;
        options.blend.enabled = false;      // sample-exact edits
        e.context.setOptions (options);
        auto& editor = e.open (sineDocument (44100, 44100));
        e.context.setDemucsPath (e.fakeDemucs());
        auto* section = dynamic_cast<Inspector::AskSection*> (editor.inspector.findSection ("Processing Assistant"));
        ASSERT_NE (section, nullptr);
        const auto original = e.doc().getState();
        // Sends a request and waits for the edit it makes. It suits only requests that change the
        // document; any other would wait the full 20 seconds and return false.
        const auto ask = [&] (const juce::String& request)
        {
            const auto before = e.doc().getState();
            editor.assistant.applyRequest (request);
            return test::runMessagesUntil ([&] { return e.doc().getState() != before && ! editor.processing; }, 20000);
        };

        // The fake separates the drums as half the mix: taking them out leaves the other half.
        ASSERT_TRUE (ask ("remove the drums"));
        EXPECT_EQ (section->answer.getText(), "Removing drums, separated from the mix with Demucs.");
        EXPECT_TRUE (e.fixture.folder.file ("calls.txt").loadFileAsString().contains ("--two-stems=drums -n htdemucs"))
            << e.fixture.folder.file ("calls.txt").loadFileAsString();
        EXPECT_EQ (e.doc().getHistory().back().name, "Remove the drums");
        EXPECT_NEAR (rmsOf (e.doc().getState()->audio, 0, 44100), rmsOf (original->audio, 0, 44100) * 0.5f, 1.0e-4f);
        ASSERT_TRUE (e.doc().undo());

        // Louder drums: the half that is drums gains 6 dB inside the unchanged rest.
        ASSERT_TRUE (ask ("make the drums louder"));
        EXPECT_TRUE (section->answer.getText().endsWith ("On drums, separated from the mix with Demucs.")) << section->answer.getText();
        // The undo above went back to position 0, so separating, processing and mixing together
        // have added a single step.
        EXPECT_EQ (e.doc().getHistoryPosition(), 1) << "one step";
        // 6 dB is a factor of about 1.995. Half the mix stays and half is raised, so the level
        // becomes 0.5 * (1 + 1.995), about 1.5 times the original.
        const auto gain = juce::Decibels::decibelsToGain (6.0f);
        EXPECT_NEAR (rmsOf (e.doc().getState()->audio, 0, 44100), rmsOf (original->audio, 0, 44100) * 0.5f * (1.0f + gain), 2.0e-3f);

        // Without the separator the answer says so and the AI Tools explain what to install.
        e.context.setDemucsPath (e.fixture.folder.file ("missing/demucs"));
        // A missing path doesn't rule out a separator found elsewhere on the computer. The test
        // returns rather than skips, because the checks above have already counted.
        if (e.context.demucs.isInstalled())
            return;
        // Not sent through ask(), as no edit follows that it could wait for.
        editor.assistant.applyRequest ("remove the drums");
        EXPECT_EQ (section->answer.getText(), "Changing the drums in a mix needs Demucs to separate them.");
        EXPECT_TRUE (ToolsEditor::aiToolsText().startsWith ("Demucs isn't installed."));
    }

    TEST (DocumentStems, WithoutTheSeparatorItSaysWhereToInstallIt)
    {
        ToolsEditor e;
        auto& editor = e.open (sineDocument (4410, 4410));
        e.context.setDemucsPath (e.fixture.folder.file ("missing/demucs"));
        if (e.context.demucs.isInstalled())
            GTEST_SKIP() << "a demucs is installed on this computer";
        editor.tools.separateStems();
        EXPECT_TRUE (ToolsEditor::aiToolsText().startsWith ("Demucs isn't installed.")) << ToolsEditor::aiToolsText();
        // Checked after the wait for the AI Tools text, so a settings dialog opened by mistake
        // would have had time to show.
        EXPECT_EQ (ProcessSettingsComponent::getFront(), nullptr);
    }

    TEST (DocumentStems, DenoiseMovesWhatIsNotVoiceToOneMutedNoiseTrack)
    {
        if (! hasSox())
            GTEST_SKIP() << "needs sox";
        ToolsEditor e;
        auto& editor = e.open (sineDocument (88200, 88200));
        e.context.setDemucsPath (e.fakeDemucs());
        const auto original = e.doc().getState();
        // Selects a range, confirms the dialog and waits for the edit. The checks inside are
        // EXPECT, because ASSERT returns without a value and can't be used in a lambda that
        // returns a bool.
        const auto runDenoise = [&] (int64 start, int64 end)
        {
            e.doc().setSelection ({ start, end });
            const auto before = e.doc().getState();
            editor.perform (juce::ApplicationCommandTarget::InvocationInfo (Id::denoiseAI));
            EXPECT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() != nullptr; }, 3000));
            if (auto* dialog = ProcessSettingsComponent::getFront())
            {
                auto* window = dialog->getTopLevelComponent();
                test::savePicture (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f), "DenoiseDialog.png");
                dialog->pressOK();
            }
            return test::runMessagesUntil ([&] { return e.doc().getState() != before && ! editor.processing; }, 20000);
        };
        ASSERT_TRUE (runDenoise (0, 44100));
        EXPECT_TRUE (e.fixture.folder.file ("calls.txt").loadFileAsString().contains ("--two-stems=vocals -n htdemucs_ft "))
            << e.fixture.folder.file ("calls.txt").loadFileAsString();
        auto state = e.doc().getState();
        ASSERT_EQ (state->tracks.size(), 1u);
        EXPECT_EQ (state->tracks[0].name, "Noise");
        // Kept to show that the second run writes to this same track and not to a new one of the
        // same name.
        const auto noiseId = state->tracks[0].id;
        EXPECT_TRUE (e.doc().getMixer()->get (noiseId).muted);
        // Measured 4410 samples, or 0.1 s, in from each end of the selection, which keeps its
        // edges out of the level. The fake's share outside the voice is half the mix, so about
        // 0.106 is expected.
        EXPECT_NEAR (rmsOf (state->tracks[0].audio, 4410, 39690), rmsOf (original->audio, 4410, 39690) * 0.5f, 0.01f);
        EXPECT_EQ (rmsOf (state->tracks[0].audio, 44100, 88200), 0.0f);
        EXPECT_EQ (e.doc().getHistory().back().name, "Denoise");

        ASSERT_TRUE (runDenoise (44100, 88200));
        state = e.doc().getState();
        ASSERT_EQ (state->tracks.size(), 1u) << "the second run reuses the Noise track";
        EXPECT_EQ (state->tracks[0].id, noiseId);
        EXPECT_GT (rmsOf (state->tracks[0].audio, 48510, 83790), 0.05f);
        // One undo for each run; the first run's step includes adding the track.
        ASSERT_TRUE (e.doc().undo());
        ASSERT_TRUE (e.doc().undo());
        EXPECT_EQ (e.doc().getState(), original);
    }

    //==============================================================================
    TEST (DocumentGeneration, AtTheCursorFiveSecondsAreMadeAndInserted)
    {
        if (! hasSox())
            GTEST_SKIP() << "needs sox";
        ToolsEditor e;
        e.fakePython();
        auto& editor = e.open (sineDocument (44100, 44100));
        // An empty selection stands for the cursor, here in the middle of the document.
        e.doc().setSelection ({ 22050, 22050 });
        ASSERT_TRUE (e.generate (0, "", 2));
        // With nothing selected there is no length to go by, so five seconds are asked for. At
        // 44.1 kHz that is the 220500 samples by which the document grows below.
        EXPECT_TRUE (e.generationArgs().contains ("--seconds=5.000")) << e.generationArgs().joinIntoString ("|");
        // The empty prompt is replaced by a default description before the script is called.
        EXPECT_TRUE (e.generationArgs().contains ("--prompt=quiet room tone, natural ambient background"));
        EXPECT_TRUE (e.generationArgs().contains ("--negative=low quality, distorted, clipping"));
        EXPECT_EQ (editor.assistant.generated.versions.size(), 2u);

        ASSERT_TRUE (e.use (1));
        EXPECT_EQ (e.doc().getState()->audio.getLength(), 44100 + 220500);
        EXPECT_EQ (e.doc().getHistory().back().name, "Generate");
        // The document's own sine stays near 0.212, so only the generated audio can reach this
        // level.
        EXPECT_GT (rmsOf (e.doc().getState()->audio, 22050, 22050 + 220500), 0.3f);
    }

    TEST (DocumentGeneration, LayeringNamesTheTrackAfterTheDescriptionAndSelectsIt)
    {
        if (! hasSox())
            GTEST_SKIP() << "needs sox";
        ToolsEditor e;
        e.fakePython();
        e.open (sineDocument (88200, 88200));
        e.doc().setSelection ({ 44100, 66150 });
        const auto before = e.doc().getState();
        ASSERT_TRUE (e.generate (1, "birdsong over a distant motorway at dawn, -loud", 1));
        // The prompt travels as one argument together with its option name, so its comma, spaces
        // and "-loud" arrive unchanged and aren't read as further options.
        EXPECT_TRUE (e.generationArgs().contains ("--prompt=birdsong over a distant motorway at dawn, -loud"));
        // The length comes from the selection: 66150 - 44100 = 22050 samples, half a second at
        // 44.1 kHz.
        EXPECT_TRUE (e.generationArgs().contains ("--seconds=0.500"));
        ASSERT_TRUE (e.use (0));
        const auto state = e.doc().getState();
        ASSERT_EQ (state->tracks.size(), 1u);
        EXPECT_EQ (state->tracks[0].name, "birdsong over a distant motorway") << "the first 32 characters";
        EXPECT_EQ (e.doc().getSelectedTracks(), std::set<int> ({ state->tracks[0].id }));
        EXPECT_EQ (rmsOf (state->tracks[0].audio, 0, 44100), 0.0f);
        EXPECT_GT (rmsOf (state->tracks[0].audio, 44100, 66150), 0.3f);
        EXPECT_EQ (state->audio, before->audio) << "the main audio stays";
    }

    TEST (DocumentGeneration, FillingAfterAudioMatchesTheLevelBefore)
    {
        if (! hasSox())
            GTEST_SKIP() << "needs sox";
        ToolsEditor e;
        e.fakePython();
        // Two seconds of sine, then two of silence. The selection below is the first second of the
        // silence, so the level to match can only come from the audio before it.
        auto& editor = e.open (sineDocument (176400, 88200));
        e.doc().setSelection ({ 88200, 132300 });
        const auto levelBefore = rmsOf (e.doc().getState()->audio, 44100, 88200);
        ASSERT_TRUE (e.generate (2, "rain"));
        // The level is already matched in the offered version, before it is put in: the script's
        // sine of about 0.354 is brought down to about 0.212.
        EXPECT_NEAR (rmsOf (editor.assistant.generated.versions[0], 0, 44100), levelBefore, 0.002f);
        ASSERT_TRUE (e.use (0));
        EXPECT_EQ (e.doc().getHistory().back().name, "Fill");
        EXPECT_EQ (e.doc().getState()->audio.getLength(), 176400);
        // Leaves out 8820 samples, or 0.2 s, at each end, where the fill is joined to its
        // surroundings.
        EXPECT_NEAR (rmsOf (e.doc().getState()->audio, 88200 + 8820, 132300 - 8820), levelBefore, 0.01f) << "inside the seams";
    }

    // Needs no sox: both requests are refused before the script would run.
    TEST (DocumentGeneration, RefusesOver47SecondsAndLayeringWithoutASelection)
    {
        ToolsEditor e;
        e.fakePython();
        auto& editor = e.open (sineDocument (44100 * 48, 0));
        // 47.1 seconds, just past the limit, in a document of 48 seconds.
        e.doc().setSelection ({ 0, 44100 * 47 + 4410 });
        editor.assistant.generateAudio ({ "rain", {}, 0, 1 }, true);
        EXPECT_EQ (ToolsEditor::alertTitle(), "Selection Too Long");
        // The first alert has to be gone before the next request, or alertTitle() would return its
        // title again.
        getFrontAlert()->exitModalState (0);
        test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 2000);
        EXPECT_FALSE (editor.processing);

        e.doc().setSelection ({ 100, 100 });
        editor.assistant.generateAudio ({ "rain", {}, 1, 1 }, true);
        EXPECT_EQ (ToolsEditor::alertTitle(), "Nothing Selected");
        EXPECT_FALSE (editor.processing);
    }

    TEST (DocumentGeneration, AnEditInstructionIsFirstOfferedToTheAssistant)
    {
        if (! hasSox())
            GTEST_SKIP() << "needs sox";
        ToolsEditor e;
        e.fakePython();
        auto options = e.context.options;
        // Turned on so that the counts can be compared. They are measured from a starting value
        // and not assumed to begin at zero.
        options.sendUsageSummaries = true;
        e.context.setOptions (options);
        ASSERT_NE (e.context.usageStats, nullptr);
        const auto generations = [&] { return e.context.usageStats->getCounts()["ai: generate"]; };
        const auto counted = generations();
        auto& editor = e.open (sineDocument (44100, 44100));
        e.doc().setSelection ({ 0, 22050 });
        // The spaces around the prompt are deliberate: the alert and the assistant's field below
        // must both show it trimmed.
        const Inspector::GenerateRequest reverb { " add a little reverb ", {}, 0, 1 };
        // Presses a button by its result and waits until that alert is no longer in front, so that
        // the following checks don't see the old one.
        const auto answer = [] (int result)
        {
            auto* alert = getFrontAlert();
            if (alert != nullptr)
                alert->exitModalState (result);
            test::runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
        };

        editor.assistant.generateAudio (reverb, false);
        EXPECT_EQ (ToolsEditor::alertTitle(), "Change the Audio, or Make New Audio?");
        EXPECT_TRUE (alertText().contains ("\"add a little reverb\" sounds like a change to the audio that's there.")) << alertText();
        EXPECT_FALSE (editor.processing);
        answer (0);         // Cancel
        EXPECT_FALSE (editor.processing);
        EXPECT_TRUE (e.doc().getHistory().empty());
        EXPECT_EQ (generations(), counted) << "a question is not a generation";

        editor.assistant.generateAudio (reverb, false);
        ToolsEditor::alertTitle();
        answer (2);         // Generate New Audio: no second question
        // The cancelled request made no versions, so the list fills only through this generation.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! editor.processing && ! editor.assistant.generated.versions.empty(); }, 20000));
        EXPECT_EQ (getFrontAlert(), nullptr);
        EXPECT_EQ (generations(), counted + 1);

        editor.assistant.generateAudio (reverb, false);
        ToolsEditor::alertTitle();
        answer (1);         // Use the Processing Assistant
        auto* section = dynamic_cast<Inspector::AskSection*> (editor.inspector.findSection ("Processing Assistant"));
        ASSERT_NE (section, nullptr);
        EXPECT_EQ (section->requestField.getText(), "add a little reverb");
        // Generating alone adds nothing to the history until a version is used, so the first entry
        // is the assistant's edit.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! e.doc().getHistory().empty() && ! editor.processing; }, 20000));
        EXPECT_EQ (e.doc().getHistory().back().name, "Add a little reverb");
    }

    TEST (DocumentGeneration, WithoutItsPythonItSaysWhatToInstall)
    {
        ToolsEditor e;
        auto& editor = e.open (sineDocument (4410, 4410));
        // fakePython() isn't called here, so the request ends at the AI Tools dialog and sox isn't
        // needed.
        editor.assistant.generateAudio ({ "rain", {}, 0, 1 }, true);
        EXPECT_TRUE (ToolsEditor::aiToolsText().contains ("Varn's AI environment isn't set up (")) << ToolsEditor::aiToolsText();
        EXPECT_FALSE (editor.processing);
    }
}

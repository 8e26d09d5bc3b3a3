/*
 * Exercises the editor's operations as a user meets them: problem fixing, markers, tracks,
 * looping, ducking, the Inspector and the callbacks that join the views to the document. A fixture
 * owns an application context on an offline audio device and one editor at a time; tests start an
 * operation, answer its dialog or alert, then run messages until the history has grown. The
 * history entry is checked for its name and its script line, and two tests parse that line and run
 * it on a fresh copy of the earlier state to prove that it gives the same samples. Dialogs, alerts
 * and progress arrive through the message loop, so a check made without waiting would often come
 * too early. What a test leaves open is closed by the fixture's destructor.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/ContextFixture.h"
#include "editor/ScriptEnvironment.h"
#include "processing/PerpetualLooper.h"
#include "processing/VoiceoverDucking.h"
#include "script/Script.h"
#include "audio/Transport.h"
#include "processing/analysis/ContentAnalysis.h"
#include "effects/ProblemFinder.h"
#include "document/SourceKey.h"
#include "document/Workspace.h"
#include "controls/plugins/PluginProcessWindow.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/FormComponent.h"
#include "controls/dialogs/LaunchFitted.h"
#include "controls/dialogs/ProcessDialog.h"
#include "views/inspector/AskSection.h"
#include "views/inspector/ProblemsSection.h"
#include "views/inspector/TranscriptSection.h"
#include "DisplaySupport.h"
#include "EditorFixture.h"
#include "InstalledLook.h"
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

        // The one object of this type is built during static initialisation, so the display is
        // ready before the first test creates a component.
        struct Prepare
        {
            Prepare() { test::prepareDisplay(); }
        } prepare;

        /** An editor on the offline device, whose alerts are answered or closed by the test. */
        struct OperationsEditor
        {
            // Declared ahead of the reference and the editor, so it is built first and destroyed
            // last: both of the others depend on the context it makes.
            test::ContextFixture fixture;
            AppContext& context;
            std::unique_ptr<DocumentEditor> editor;

            // The comma expression fixes the order: the offline device is written to the settings
            // first, and only then is the context made from them. The other way round the context
            // would start without that choice.
            OperationsEditor()
                : context ((fixture.writeSettings ("audioDeviceState", test::ContextFixture::offlineDeviceState()), fixture.make()))
            {
            }

            // Closes whatever a test left open, from the outside in: process dialogs, alerts,
            // other launched dialogs, then playback, and the editor last. Tests may therefore end,
            // or fail an assertion, with a dialog still showing.
            ~OperationsEditor()
            {
                // Cancelling takes effect through messages, so each round waits until another
                // dialog, or none, is in front. The captured pointer is only compared and never
                // followed, which keeps it harmless once the dialog is deleted.
                while (auto* dialog = ProcessSettingsComponent::getFront())
                {
                    dialog->pressCancel();
                    test::runMessagesUntil ([dialog] { return ProcessSettingsComponent::getFront() != dialog; }, 2000);
                }
                answerAlert (0);
                while (getFrontAlert() != nullptr)
                    answerAlert (0);
                closeFittedDialogs();
                // Playback has to end before the editor goes, because the transport may be playing
                // that editor's document.
                if (context.transport != nullptr)
                    context.transport->stop();
                editor.reset();
            }

            // Replaces the editor of an earlier call. The new one is built before the old one is
            // destroyed, and after that every reference into the old editor or its document is
            // dangling, so tests that open twice must fetch their references again.
            DocumentEditor& open (std::unique_ptr<Document> document)
            {
                editor = std::make_unique<DocumentEditor> (context, std::move (document));
                // A fixed size gives the views real bounds without a window on the screen. Tests
                // that work out pixel positions or drop files onto a view need it.
                editor->setBounds (0, 0, 1000, 500);
                return *editor;
            }

            Document& doc() { return editor->getDocument(); }

            // Goes straight to the editor and not through the command manager, so it works
            // whichever command target is set as the first.
            bool perform (int id)  { return editor->perform (juce::ApplicationCommandTarget::InvocationInfo (id)); }

            /** The title of the front alert once one shows, or empty. */
            static juce::String alertTitle (int timeoutMs = 5000)
            {
                // Stays null when the time runs out, and the caller then gets an empty title.
                // Comparing the title thus fails by itself, with no separate check for a missing
                // alert.
                juce::AlertWindow* alert = nullptr;
                test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, timeoutMs);
                return alert != nullptr ? alert->getName() : juce::String();
            }

            /** Presses the alert's button with that modal result (1 the first button of an alert
                box, 0 the last or a dialog's Cancel). */
            static void answerAlert (int result)
            {
                if (auto* alert = getFrontAlert())
                {
                    // Ending the modal state does not remove the alert at once. Waiting until
                    // another is in front keeps the next call from answering the same alert twice.
                    alert->exitModalState (result);
                    test::runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
                }
            }

            // True as soon as there are at least that many steps. A test that demands exactly one
            // new step has to compare the size of the history afterwards.
            bool waitForSteps (size_t count, int timeoutMs = 20000)
            {
                return test::runMessagesUntil ([&] { return doc().getHistory().size() >= count; }, timeoutMs);
            }
        };

        // Runs sox from the search path and hands the file back. The output path must also be
        // among the arguments, since nothing here adds it. A failure is recorded as a test failure
        // but does not stop the caller, which still receives the path.
        juce::File runSox (const juce::File& file, const juce::StringArray& arguments)
        {
            juce::StringArray all { "sox" };
            all.addArray (arguments);
            juce::ChildProcess sox;
            EXPECT_TRUE (sox.start (all));
            sox.waitForProcessToFinish (20000);
            EXPECT_TRUE (file.existsAsFile()) << all.joinIntoString (" ");
            return file;
        }

        /** sox -n -r 44100 -c 1 sine.wav synth 3 sine 440 vol 0.3, with a click planted at 1 s
            when asked. */
        std::unique_ptr<Document> sine (const test::TempFolder& folder, bool click)
        {
            // Three seconds at 44100 Hz, so 132300 samples; many of the positions and lengths in
            // the tests below count on this.
            const auto file = runSox (folder.file ("sine.wav"), { "-n", "-r", "44100", "-c", "1", folder.file ("sine.wav").getFullPathName(),
                                                                  "synth", "3", "sine", "440", "vol", "0.3" });
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
            // Reads the whole file into the one channel of the buffer: destination start 0, source
            // start 0, left channel wanted, right channel not.
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
            // Samples 44100 to 44102 are set to 0.95, about three times the 0.3 that the sine
            // reaches. Tests look at the middle one, 44101, to see whether the click is still
            // there.
            if (click)
                for (int i = 0; i < 3; ++i)
                    buffer.setSample (0, 44100 + i, 0.95f);
            // The samples move into memory, so the document no longer needs the WAV file and the
            // next call may write it again.
            auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0);
            return std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
        }

        /** Whether content analysis classes this audio's frames, so that the speech and hum
            finders can look; until it does they say that they cannot. */
        bool findersCanLook (const Document& doc)
        {
            // Analyses the whole audio on the calling thread and asks about plosives, which stand
            // here for every finder that needs content classes. No analysis at all also counts as
            // unable to look.
            const auto analysis = ContentAnalysis::analyse (doc.getState()->audio, { 0, doc.getState()->audio.getLength() }, {}, {});
            return analysis && ProblemFinder::canLookFor (Problem::plosive, *analysis);
        }

        // Digs the message out of the alert's child labels. The label's text begins with the
        // alert's name and ". ", so only what follows is returned: a text "Title. Message" gives
        // "Message". Empty without an alert or a label.
        juce::String alertMessage()
        {
            if (auto* alert = getFrontAlert())
                for (auto* child : alert->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        return label->getText().fromFirstOccurrenceOf (alert->getName() + ". ", false, false);
            return {};
        }

        // Waits up to three seconds for a process dialog and gives null when none came, so callers
        // check the pointer before using it.
        ProcessSettingsComponent* frontDialog()
        {
            test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() != nullptr; }, 3000);
            return ProcessSettingsComponent::getFront();
        }

        void savePictureOf (ProcessSettingsComponent& dialog, const char* name)
        {
            // The whole window is pictured, title and buttons included, and not only the settings
            // component inside it.
            auto* window = dialog.getTopLevelComponent();
            test::savePicture (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f), name);
        }

        // One sample of the first channel, read from the current state; enough to tell whether a
        // planted click was repaired.
        float sampleAt (const Document& doc, int64 position)
        {
            juce::AudioBuffer<float> one (1, 1);
            doc.getState()->audio.read (one, 0, position, 1);
            return one.getSample (0, 0);
        }
    }

    //==============================================================================
    TEST (DocumentProblems, FixAllFixesTheKnownClickAsOneStepWithItsLine)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, true));
        // Fix All works on the problems that the analyser already knows, so the click has to be
        // found before the command is given.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.getProblems().empty(); }, 10000));
        const auto& known = editor.analyser.getProblems();
        ASSERT_EQ (known.front().kind, Problem::click);
        // The range found may begin a little early, but it must not miss the first planted sample
        // at 44100.
        EXPECT_LE (known.front().range.getStart(), 44100);

        const auto steps = e.doc().getHistory().size();
        ASSERT_TRUE (e.perform (Id::fixAllProblems));
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().name, "Fix All Problems");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "fix all problems");
        // The middle of the click was 0.95 and the sine never passes 0.3, so a value below 0.5
        // means that the click is gone without asking for an exact repair.
        EXPECT_LT (std::abs (sampleAt (e.doc(), 44101)), 0.5f);
        // The flag must be down again once the step has landed, as a flag left up would make later
        // waits on it hang.
        EXPECT_FALSE (editor.processing);
    }

    // On one core the analysis thread and the message thread take turns however the scheduler
    // lets them: the result must never arrive while the analyser still says it is listening.
    TEST (DocumentProblems, TheProblemsSectionFinishesOnOneCore)
    {
        OperationsEditor e;
        // Tempo and key found on opening would change the state, and the analysis would start anew.
        auto options = e.context.options;
        options.findTempoOnOpen = options.findSongStructureOnOpen = options.findChordsOnOpen = false;
        e.context.setOptions (options);
        // Set after the context exists and kept for all rounds, so every editor opened below is
        // analysed under the limit.
        const test::ScopedCpuLimit oneCore (1);
        // How the two threads take turns differs from run to run. Twenty fresh editors give an
        // unlucky order more chances to show itself; the round is printed with a failure.
        for (int round = 0; round < 20; ++round)
        {
            auto& editor = e.open (sine (e.fixture.folder, true));
            // Fetched anew in each round, because opening the next document destroys the previous
            // editor together with its Inspector.
            auto& problems = dynamic_cast<Inspector::ProblemsSection&> (*editor.inspector.findSection ("Problems"));
            // All three are needed: a result is there, nothing is waiting and nothing is running.
            // One of them alone could hold for a moment between two stages of the work.
            ASSERT_TRUE (test::runMessagesWaitingUntil ([&] { return editor.analyser.getLatest() != nullptr && ! editor.analyser.isBusy()
                                                                    && ! editor.analyser.isAnalysing(); }, 20000)) << round;
            // The analyser has finished, but the section's rows are refreshed by messages; this
            // pause lets those run before the text is read.
            test::runMessagesWaitingUntil ([] { return false; }, 100);
            EXPECT_EQ (problems.getRowText (Problem::click), "1 click") << round;
            // Checks the row of each kind, since a single row left at "Listening..." is enough to
            // make the section look unfinished.
            for (int kind = 0; kind < Inspector::ProblemsSection::kinds; ++kind)
                EXPECT_NE (problems.getRowText ((Problem::Kind) kind), "Listening...") << round << ", kind " << kind;
        }
    }

    TEST (DocumentProblems, NothingKnownRightAfterAnEditIsStillListening)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, false));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return editor.analyser.getCurrent() != nullptr; }, 10000));
        // The edit makes the finished analysis out of date, and the empty selection leaves the
        // command with nothing but known problems to go by.
        e.doc().insertSilence (0, 100);
        e.doc().setSelection ({});
        // No messages are run between the edit and this check, which keeps the analyser busy for
        // the call that follows.
        ASSERT_TRUE (editor.analyser.isBusy());
        int done = 0;
        editor.tools.fixProblems (std::nullopt, [&] { ++done; });
        EXPECT_EQ (e.alertTitle(), "Still Listening");
        // The continuation has run although the alert is still unanswered: refusing to fix counts
        // as the end of the operation for whoever is waiting on it.
        EXPECT_EQ (done, 1);
    }

    TEST (DocumentProblems, SibilanceNotFoundInASelectionIsFixedAnywayWithoutALine)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, false));
        const auto original = e.doc().getState()->audio;
        // One second from 0.5 s to 1.5 s of a clean sine, so there is no harsh S for the finder to
        // report.
        e.doc().setSelection ({ 22050, 66150 });
        const auto steps = e.doc().getHistory().size();
        ASSERT_TRUE (e.perform (Id::fixSibilance));
        // Which alert comes depends on whether content analysis can class frames on this machine.
        // Both offer the same first button, so the rest of the test is shared.
        EXPECT_EQ (e.alertTitle(), findersCanLook (e.doc()) ? "Nothing Found" : "Content Analysis Unavailable");
        e.answerAlert (1);      // Fix Anyway
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().name, "Fix Sibilance");
        // A fix made against the finder's answer is stored with an empty script line, so this step
        // cannot be replayed from text.
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, juce::String());

        // Changed inside the selection, and not one sample outside it, however near.
        for (const auto [from, inside] : { std::pair<int64, bool> { 0, false }, { 21000, false }, { 22050, true }, { 66150, false } })
        {
            const int n = inside ? 44100 : 1050;
            juce::AudioBuffer<float> was (1, n), now (1, n);
            original.read (was, 0, from, n);
            e.doc().getState()->audio.read (now, 0, from, n);
            bool same = true;
            for (int i = 0; i < n; ++i)
                same = same && now.getSample (0, i) == was.getSample (0, i);
            // The comparison is exact on purpose. Outside, all the samples must be equal; inside,
            // one differing sample is enough.
            EXPECT_EQ (same, ! inside) << "from " << from;
        }
        juce::ignoreUnused (editor);
    }

    // Without content classes the speech and hum finders cannot look: they say so, and never
    // that they found nothing.
    TEST (DocumentProblems, AFinderThatCannotLookSaysSo)
    {
        // The start of the message is compared rather than the whole, so the reason that follows
        // may vary in its wording.
        struct Case { Problem::Kind kind; juce::Range<int64> selection; const char* start; };
        // Plosives are looked for without a selection, the other two inside one. The sibilance
        // text mentions the selection while the hum text does not.
        const Case cases[] {
            { Problem::plosive, {}, "Varn can't look for plosives: content analysis" },
            { Problem::sibilance, { 1000, 30000 }, "Varn can't look for a harsh S in the selection: content analysis" },
            { Problem::hum, { 1000, 30000 }, "Varn can't look for mains hum: content analysis isn't available." },
        };
        // Every row gets its own context and editor, so no alert, selection or remembered choice
        // from one row can reach the next.
        for (const auto& c : cases)
        {
            OperationsEditor e;
            auto& editor = e.open (sine (e.fixture.folder, false));
            // This depends on the machine and not on the row, so the first row already decides
            // whether the whole test is skipped.
            if (findersCanLook (e.doc()))
                GTEST_SKIP() << "content analysis classes frames here, so the finders look";
            // While the analyser is busy the answer could be that it is still listening, which
            // would hide the message under test.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.isBusy() && editor.analyser.getLatest() != nullptr; }, 10000));
            e.doc().setSelection (c.selection);
            // The empty continuation shows that a caller who does not need to hear of the end may
            // leave it out.
            editor.tools.fixProblems (c.kind, {});
            EXPECT_EQ (e.alertTitle(), "Content Analysis Unavailable") << c.start;
            EXPECT_TRUE (alertMessage().startsWith (c.start)) << alertMessage();
            EXPECT_FALSE (alertMessage().contains ("didn't find")) << alertMessage();
            e.answerAlert (0);
        }
    }

    TEST (DocumentProblems, TheContinuationRunsOnceOnEveryPath)
    {
        // The second title is the one shown while content analysis cannot look.
        struct Case { const char* what; std::optional<Problem::Kind> kind; bool click; juce::Range<int64> selection;
                      const char* alert; const char* alertWithoutAnalysis; };
        // The rows cover the ways out of fixProblems: nothing known, a known problem fixed, a
        // click repair in place of a search, and searches of a selection that find nothing.
        // Damaged audio has the same title in both columns, as finding it does not need content
        // classes.
        const Case cases[] {
            { "nothing known, nothing selected", Problem::plosive, false, {}, "Nothing to Fix", "Content Analysis Unavailable" },
            { "a known click fixed", std::nullopt, true, {}, "", "" },
            { "a click repair instead", Problem::click, false, { 1000, 1200 }, "", "" },
            { "damaged audio not found", Problem::damagedAudio, false, { 1000, 30000 }, "Nothing Found", "Nothing Found" },
            { "every kind not found", std::nullopt, false, { 1000, 30000 }, "Nothing to Fix", "Content Analysis Unavailable" },
            { "plosive not found", Problem::plosive, false, { 1000, 30000 }, "Nothing Found", "Content Analysis Unavailable" },
        };
        for (const auto& c : cases)
        {
            OperationsEditor e;
            auto& editor = e.open (sine (e.fixture.folder, c.click));
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.isBusy(); }, 10000)) << c.what;
            e.doc().setSelection (c.selection);
            int done = 0;
            editor.tools.fixProblems (c.kind, [&] { ++done; });
            // The result is not checked here because the count below does it: a continuation that
            // never ran leaves done at 0 after ten seconds.
            test::runMessagesUntil ([&] { return done > 0; }, 10000);
            const juce::String expected = findersCanLook (e.doc()) ? c.alert : c.alertWithoutAnalysis;
            // Rows without a title skip the check, which saves them from waiting the full five
            // seconds for an alert that is not due.
            if (expected.isNotEmpty())
            {
                EXPECT_EQ (e.alertTitle(), expected) << c.what;
            }
            // A second call could still be waiting in the message queue. The pause lets it arrive,
            // so that the count of exactly one means something.
            test::runMessagesUntil ([] { return false; }, 200);
            EXPECT_EQ (done, 1) << c.what;
        }
    }

    //==============================================================================
    TEST (DocumentMarkers, RenameDialogRunsItsLineAndRemembersTheChoices)
    {
        OperationsEditor e;
        auto& editor = e.open (std::make_unique<Document> (EditList::silence (1, 44100.0, 441000), MarkerList()));
        // The positions come out of order and the markers start without names. Read back in their
        // stored order they must be numbered from 01 to 03.
        for (auto p : { 30000, 10000, 20000 })
            e.doc().addMarker (p, {});
        editor.tools.renameMarkers();
        auto* alert = getFrontAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Rename Markers and Regions");
        EXPECT_EQ (alert->getTextEditorContents ("name"), "Take #");
        // A double quote would end the quoted name inside the script line, so it is turned into an
        // apostrophe. The "#00" asks for numbers of at least two digits, hence "Take '01" and not
        // "Take '1".
        alert->getTextEditor ("name")->setText ("Take \"#00");
        // The second item restricts the renaming to markers, as the recorded line "rename markers"
        // shows. The index itself is what is remembered.
        alert->getComboBoxComponent ("what")->setSelectedItemIndex (1);
        test::savePicture (alert->createComponentSnapshot (alert->getLocalBounds()), "editor-rename-dialog.png");

        const auto steps = e.doc().getHistory().size();
        e.answerAlert (1);
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        std::vector<juce::String> names;
        for (auto& m : e.doc().getState()->markers.markers)
            names.push_back (m.name);
        EXPECT_EQ (names, (std::vector<juce::String> { "Take '01", "Take '02", "Take '03" }));
        // The recorded name already holds the apostrophe, so the line can be read back as one
        // quoted string.
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "rename markers \"Take '#00\" from 1");
        EXPECT_EQ (e.context.getSettings().getIntValue ("renameWhat"), 1);
        // The setting keeps the name as it was used and not as it was typed, so the next dialog
        // opens with text that needs no further change.
        EXPECT_EQ (e.context.getSettings().getValue ("renameName"), "Take '#00");

        editor.tools.renameMarkers();     // Cancel remembers nothing
        ASSERT_NE (getFrontAlert(), nullptr);
        getFrontAlert()->getComboBoxComponent ("what")->setSelectedItemIndex (2);
        e.answerAlert (0);
        EXPECT_EQ (e.context.getSettings().getIntValue ("renameWhat"), 1);
    }

    //==============================================================================
    TEST (DocumentTracks, TheAddTrackChooserTakesATypedPathWithReturn)
    {
        test::InstalledLook look;   // which gives every chooser its typed paths, as at start-up
        OperationsEditor e;
        auto& folder = e.fixture.folder;
        e.open (std::make_unique<Document> (EditList::silence (1, 48000.0, 96000), MarkerList()));
        // Add Track from File... takes a whole path typed into its chooser with Return.
        const auto typed = runSox (folder.file ("typed.wav"), { "-n", "-r", "48000", "-c", "1", folder.file ("typed.wav").getFullPathName(),
                                                                "synth", "0.2", "sine", "440" });
        // The command only opens the chooser; nothing is added until a file is confirmed in it.
        ASSERT_TRUE (e.perform (Id::addTrackFromFile));
        auto* box = test::waitForChooser();
        ASSERT_NE (box, nullptr);
        // The first text editor inside the chooser is taken to be its file name box.
        auto* nameBox = test::findChild<juce::TextEditor> (*box);
        ASSERT_NE (nameBox, nullptr);
        EXPECT_FALSE (nameBox->isReadOnly()) << "takes typing from the start";
        // False asks whether the box itself has the focus, not one of its children.
        EXPECT_TRUE (test::runMessagesUntil ([nameBox] { return nameBox->hasKeyboardFocus (false); }, 3000))
            << "and has the keyboard";
        // Setting the text sends no key press, so the Return handler is called by hand afterwards,
        // as the key would do.
        nameBox->setText (typed.getFullPathName(), true);
        nameBox->onReturnKey();
        // The file is read in the background, so the track appears some time after Return.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState()->tracks.size() == 1; }, 20000));
        EXPECT_EQ (e.doc().getState()->tracks.back().name, "typed");
        EXPECT_EQ (test::findChooser(), nullptr);
    }

    TEST (DocumentTracks, FilesBecomeConformedTracksAtTheCursorInOrder)
    {
        OperationsEditor e;
        auto& folder = e.fixture.folder;
        auto& editor = e.open (std::make_unique<Document> (EditList::silence (1, 48000.0, 96000), MarkerList()));
        // Differs from the document in both rate and channels: 44100 Hz stereo against 48000 Hz
        // mono.
        const auto stereo = runSox (folder.file ("take 3.wav"), { "-n", "-r", "44100", "-c", "2", folder.file ("take 3.wav").getFullPathName(),
                                                                  "synth", "1", "sine", "440" });
        const auto six = runSox (folder.file ("six.wav"), { "-n", "-r", "48000", "-c", "6", folder.file ("six.wav").getFullPathName(),
                                                            "synth", "0.5", "sine", "440" });
        // An empty selection at 4800 is the cursor, 0.1 s into the document.
        e.doc().setSelection ({ 4800, 4800 });
        editor.tools.addTrackFromFile (stereo);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState()->tracks.size() == 1; }, 20000));
        // The state is held in a local because the reference below points into it. Bound to a
        // temporary, the reference could outlive the state once the document moves on.
        const auto trackState = e.doc().getState();
        const auto& track = trackState->tracks.front();
        EXPECT_EQ (track.name, "take 3");
        // Two channels stay two even though the document is mono, while the rate is converted to
        // the document's 48000 Hz.
        EXPECT_EQ (track.audio.getNumChannels(), 2);
        EXPECT_EQ (track.audio.getSampleRate(), 48000.0);
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "add track from \"" + stereo.getFullPathName() + "\"");
        // The new track becomes the whole track selection, so a command that follows acts on it.
        EXPECT_EQ (e.doc().getSelectedTracks(), std::set<int> { track.id });

        // Two files dropped on the headers: two tracks in the order of the drop; six
        // channels into a mono document fold to the document's channels.
        editor.showTrackHeadersHere (true);
        editor.resized();
        ASSERT_TRUE (editor.trackHeaders.isVisible());
        const auto inside = editor.trackHeaders.getBounds().getCentre();
        // Called as the desktop would after a drag, with both paths in one call. The order of that
        // list must be the order of the tracks.
        editor.filesDropped ({ six.getFullPathName(), stereo.getFullPathName() }, inside.x, inside.y);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState()->tracks.size() == 3; }, 20000));
        const auto tracksState = e.doc().getState();
        const auto& tracks = tracksState->tracks;
        EXPECT_EQ (tracks[1].name, "six");
        EXPECT_EQ (tracks[1].audio.getNumChannels(), 1);
        EXPECT_EQ (tracks[2].name, "take 3");

        // This path is never written, so the reading fails. The title names the file without its
        // folder.
        editor.tools.addTrackFromFile (folder.file ("missing.wav"));
        EXPECT_EQ (e.alertTitle(), "Unable to Add \"missing.wav\"");
        e.answerAlert (0);

        // Six channels into a stereo document give stereo. A path holding a double quote
        // would read back as another line: its track comes as a step without one, and a
        // ducking under that track's name has no line either.
        auto& wide = e.open (std::make_unique<Document> (EditList::silence (2, 48000.0, 96000), MarkerList()));
        wide.tools.addTrackFromFile (six);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState()->tracks.size() == 1; }, 20000));
        EXPECT_EQ (e.doc().getState()->tracks.front().audio.getNumChannels(), 2);

        // The quotes belong to the file name and reach sox as part of a single argument, so no
        // shell quoting is involved.
        const auto quoted = runSox (folder.file ("say \"hi\".wav"), { "-n", "-r", "48000", "-c", "1", folder.file ("say \"hi\".wav").getFullPathName(),
                                                                      "synth", "0.5", "sine", "440" });
        wide.tools.addTrackFromFile (quoted);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState()->tracks.size() == 2; }, 20000));
        const auto saidState = e.doc().getState();
        const auto& said = saidState->tracks.back();
        EXPECT_EQ (said.name, "say \"hi\"");
        EXPECT_EQ (e.doc().getHistory().back().name, "Add Track");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, juce::String());
        // The defaults come from the script command's own form, so the lines tested here carry the
        // same settings as an untouched dialog.
        const auto defaults = Script::getCommandForm ("voiceover ducking").info.getDefaultParams();
        // Empty means that there is no line. The quoted name spoils it on either side, as the
        // voice to duck under and as the track that is ducked; a track with a plain name gets its
        // line.
        EXPECT_EQ (wide.tools.duckLine (0, said.id, defaults), juce::String());
        EXPECT_EQ (wide.tools.duckLine (said.id, ~1, defaults), juce::String());
        EXPECT_NE (wide.tools.duckLine (0, e.doc().getState()->tracks.front().id, defaults), juce::String());
    }

    //==============================================================================
    namespace
    {
        /** Stands for the application's command target: notes the commands that reach it. */
        struct CommandRecorder : juce::ApplicationCommandTarget
        {
            // In order of arrival, and kept until reached() has looked at them.
            std::vector<juce::CommandID> invoked;

            // Null ends the chain here, so no other target can answer a command in the recorder's
            // place.
            juce::ApplicationCommandTarget* getNextCommandTarget() override     { return nullptr; }
            void getAllCommands (juce::Array<juce::CommandID>& ids) override
            {
                // The command manager offers a target only the commands that it lists. A row that
                // expects another command needs its id added here, or the command never arrives.
                ids.addArray ({ Id::moveTool, Id::audioSettings, Id::reanalyze, Id::deleteSelection });
            }
            // An inactive command would not be performed, so every command is reported as active.
            void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override  { info.setActive (true); }
            bool perform (const InvocationInfo& info) override
            {
                invoked.push_back (info.commandID);
                return true;
            }

            // Waits for the first command, because it may be sent as a message, then demands that
            // it was the only one and the right one. The list is emptied either way, so a failed
            // row leaves nothing behind for the next.
            bool reached (juce::CommandID id)
            {
                test::runMessagesUntil ([&] { return ! invoked.empty(); }, 2000);
                const auto got = invoked == std::vector<juce::CommandID> { id };
                invoked.clear();
                return got;
            }
        };

        /** The title of the front process dialog, which is then cancelled. */
        juce::String cancelDialog()
        {
            auto* dialog = frontDialog();
            // An empty title stands for no dialog, so the row that compares it fails by itself.
            if (dialog == nullptr)
                return {};
            const auto title = dialog->getTitle();
            dialog->pressCancel();
            test::runMessagesUntil ([dialog] { return ProcessSettingsComponent::getFront() != dialog; }, 2000);
            return title;
        }

        /** The title of the front form, which is then closed. */
        juce::String closeForm()
        {
            test::runMessagesUntil ([] { return FormComponent::getFront() != nullptr; }, 5000);
            auto* form = FormComponent::getFront();
            if (form == nullptr)
                return {};
            // Read before the window closes, as the form may be deleted with it.
            const auto title = form->getTitle();
            if (auto* window = form->findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
            test::runMessagesUntil ([] { return FormComponent::getFront() == nullptr; }, 5000);
            return title;
        }

        /** Closes the launched dialog of that title once it shows; false when none did. */
        bool closeDialog (const juce::String& title)
        {
            juce::DialogWindow* window = nullptr;
            test::runMessagesUntil ([&] { return (window = test::findDialogWindow (title)) != nullptr; }, 5000);
            if (window == nullptr)
                return false;
            // Closing happens through messages as well. The result is true only once no window of
            // that title is left, so a dialog that stays open fails its row.
            window->exitModalState (0);
            return test::runMessagesUntil ([&] { return test::findDialogWindow (title) == nullptr; }, 5000);
        }

        /** The title of the front alert, which is then closed. */
        juce::String closeAlert()
        {
            // The title has to be taken first, since answering the alert removes it.
            const auto title = OperationsEditor::alertTitle();
            OperationsEditor::answerAlert (0);
            return title;
        }
    }

    TEST (DocumentWiring, CallbacksReachTheirOperations)
    {
        using Range = juce::Range<int64>;
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, true));
        auto& doc = e.doc();
        auto& transport = *e.context.transport;
        const auto length = doc.getState()->audio.getLength();
        // Three things must hold before a row may start a repair: the analysis is over, the click
        // is among the shown problems and no other operation is running. Rows that undo a repair
        // set the analysis going again, so this is asked before each of them.
        const auto clickKnown = [&]
        {
            return test::runMessagesUntil ([&] { return ! editor.analyser.isBusy() && ! editor.getShownProblems().empty() && ! editor.processing; },
                                           10000);
        };
        ASSERT_TRUE (clickKnown());

        // The step an action makes, as "name | line", undone afterwards so that the click is
        // there for the next row.
        juce::String made;
        // Runs one action that must make exactly one step and leaves its name and line in made.
        // When the click is not known or no step arrives, made stays empty and the row's
        // comparison fails. A step without a line reads "Repair Click | ", with nothing after the
        // bar.
        const auto step = [&] (const std::function<void()>& action)
        {
            made = {};
            if (! clickKnown())
                return;
            // The position counts the steps in force, so with three steps made it is 3, and the
            // entry that the action adds is the one at index 3.
            const auto before = doc.getHistoryPosition();
            action();
            if (! test::runMessagesUntil ([&] { return doc.getHistoryPosition() == before + 1 && ! editor.processing; }, 20000))
                return;
            const auto& entry = doc.getHistory()[(size_t) before];
            made = entry.name + " | " + entry.scriptLine;
            // Undoing puts the click back for the next row and returns the position to where it
            // was.
            doc.undo();
        };
        const auto playsThis = [&] { return transport.isPlaying() && transport.getDocument() == &doc; };
        // Builds a mouse event by hand, as no real wheel is turned. Only the vertical movement
        // matters to the rows; negative values scroll down.
        const auto wheel = [&] (float deltaY)
        {
            const auto now = juce::Time::getCurrentTime();
            const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          &editor.trackHeaders, &editor.trackHeaders, now, {}, now, 1, false);
            editor.trackHeaders.onWheel (event, juce::MouseWheelDetails { 0.0f, deltaY, false, false, false });
        };
        // Plays the whole document in a loop that follows the selection and then changes the
        // selection. The played loop must not move yet, so the row can show that the release
        // callback is what moves it.
        const auto playLooped = [&] (Range selection)
        {
            transport.play (doc, { 0, length }, true, 0, {});
            transport.setFollowsSelection (true);
            doc.setSelection (selection);       // while the mouse is down: the loop waits for the settle
        };

        CommandRecorder commands;
        // Commands sent by the views now end at the recorder and not in the program. It is a
        // local, so the manager is told to forget it at the end of the test.
        e.context.commandManager.setFirstCommandTarget (&commands);
        // The transport asks this function whether the button is held. Answering yes keeps the
        // followed loop waiting until a release is reported, and the former function is put back
        // at the end.
        const auto heldTest = transport.isMouseButtonDown;
        transport.isMouseButtonDown = [] { return true; };
        // A second document with no editor, for the rows that need something else to be playing.
        // It must not be destroyed while the transport still knows it.
        auto other = std::make_unique<Document> (EditList::silence (1, 44100.0, 441000), MarkerList());
        // One word starting at 44100, for the rows that nudge the transcript. They expect 46305
        // after one nudge later, a move of 2205 samples or 50 ms at this rate, and 44100 again
        // after one earlier.
        doc.setTranscript (doc.getState()->audio, { { { 44100, 50000 }, "word", 1.0f } }, "Transcript", 0);
        const auto wordStart = [&] { return doc.getTranscript (0)->items.front().range.getStart(); };
        // Counts the visible buttons of the strip, which is how the rows see whether it follows
        // the Inspector.
        const auto shownButtons = [&]
        {
            const auto& children = editor.inspectorButtons.getChildren();
            return (int) std::count_if (children.begin(), children.end(), [] (auto* c) { return c->isVisible(); });
        };
        // These live outside the table because the first half of a row stores what it saw and the
        // second half compares with it.
        int narrowButtons = 0;
        bool headersShown = false, automationOnOpen = false;
        const OutputLayout booth { { { "Booth", 2, 2 } }, 0 };

        // One callback each: fire calls it as the view would, and check tells whether the
        // operation behind it was reached. The rows run in order on one editor and lean on each
        // other, for instance on what is playing or how many markers exist, so moving or removing
        // one can break those that follow.
        struct Case { const char* what; std::function<void()> fire; std::function<bool()> check; };
        // Several rows work with numbers of the view. With 10 samples per pixel, a range chosen in
        // the Inspector is scrolled so that its start lies a third of the width from the left,
        // which for a start of 120000 gives a view start of 120000 - 10 * width / 3. A single
        // position is centred, so half the width is taken off.
        const Case cases[] {
            // The status strip and the Inspector's section buttons
            { "section buttons offer Video only for a movie",
              [] {}, [&] { return ! editor.inspectorButtons.sectionApplies ("Video") && editor.inspectorButtons.sectionApplies ("Marker"); } },
            { "section buttons follow the Inspector's visibility and the strip makes room",
              [&] { editor.setInspectorShown (false);
                    // With the Inspector hidden only its own toggle is left, and the width is
                    // noted at that moment. Shown again, the strip has to be wider than that.
                    test::runMessagesUntil ([&] { return shownButtons() == 1; }, 2000);     // the Inspector's own toggle
                    narrowButtons = editor.inspectorButtons.getWidth();
                    editor.setInspectorShown (true); },
              [&] { return test::runMessagesUntil ([&] { return shownButtons() > 1 && editor.inspectorButtons.getWidth() > narrowButtons; }, 2000); } },
            { "the level label normalizes", [&] { editor.levelLabel.onClick(); }, [] { return cancelDialog() == "Normalize"; } },
            { "the rate label converts", [&] { editor.rateLabel.onClick(); }, [] { return cancelDialog() == "Convert Sample Rate"; } },
            { "a double-click on the readout sets the selection",
              [&] { editor.selectionReadout.onDoubleClick (2); }, [] { return closeForm() == "Set Selection"; } },
            { "the transcript nudges later", [&] { editor.nudgeLaterButton.onClick(); }, [&] { return wordStart() == 44100 + 2205; } },
            { "and earlier", [&] { editor.nudgeEarlierButton.onClick(); }, [&] { return wordStart() == 44100; } },
            { "the settle timer records the selection",
              [&] { doc.setSelection ({ 1000, 2000 }); editor.settleTimer.callback(); },
              [&] { return ! editor.settleTimer.isTimerRunning()
                           && editor.selectionHistory.getEntries()[editor.selectionHistory.getIndex()].first == Range (1000, 2000); } },
            { "a mixer change measures the level again",
              [&] { editor.maxLevel = 0.0f; editor.maxLevelKnown = true; doc.getMixer()->onChange(); },
              [&] { return ! editor.maxLevelKnown || editor.maxLevel > 0.9f; } },

            // The waveform and the overview
            { "a marker shows the Inspector",
              [&] { editor.setInspectorShown (false); editor.waveform.onShowMarker (1, true); }, [&] { return editor.inspector.isVisible(); } },
            { "a region shows the Inspector",
              [&] { editor.setInspectorShown (false); editor.waveform.onShowRegion (1, false); }, [&] { return editor.inspector.isVisible(); } },
            { "the automation menu opens",
              [&] { editor.waveform.onAutomationMenu (SourceKey::mainAudio); }, [] { return juce::PopupMenu::dismissAllActiveMenus(); } },
            { "a click repaired from the waveform is Repair Click",
              [&] { step ([&] { editor.waveform.onRepairClick (44101, 0, 0.5); }); }, [&] { return made == "Repair Click | "; } },
            { "a double-click plays", [&] { editor.waveform.onDoubleClickPlay(); }, playsThis },
            { "an option-click in the overview stops this document",
              [&] { editor.overview.onClick (5000, false); }, [&] { return ! transport.isPlaying(); } },
            { "a click in the overview plays from there",
              [&] { editor.overview.onClick (5000, true); }, [&] { return playsThis() && editor.playback.playedRange == Range (5000, length); } },
            { "the headers hear the play position",
              [] {}, [&] { return editor.trackHeaders.getHeardPosition().has_value()
                                  && editor.trackHeaders.getMixChannelCount() == transport.getMixMeterChannels(); } },
            { "an option-click in the overview while another document plays does nothing",
              [&] { transport.play (*other, { 0, 441000 }, false, 0, {}); editor.overview.onClick (5000, false); },
              [&] { return transport.isPlaying() && transport.getDocument() == other.get(); } },
            { "the headers hear nothing from another document",
              [] {}, [&] { return ! editor.trackHeaders.getHeardPosition() && editor.trackHeaders.getMixChannelCount() == 0
                                  && editor.trackHeaders.getTrackLevels ({ 0, 1000 }).empty(); } },

            // The amplitude scale, the annotation lanes and the track headers
            { "a double-click on the scale toggles the headers",
              [&] { headersShown = editor.trackHeaders.isVisible(); editor.amplitudeScale.onDoubleClick(); },
              [&] { return editor.trackHeaders.isVisible() != headersShown; } },
            { "a double-click on the headers toggles them back",
              [&] { editor.trackHeaders.onDoubleClick(); }, [&] { return editor.trackHeaders.isVisible() == headersShown; } },
            { "scale and headers read the marker lane's height",
              [] {}, [&] { return editor.amplitudeScale.markerLaneHeight() == editor.waveform.getMarkerLaneHeight()
                                  && editor.trackHeaders.getMarkerLaneHeight() == editor.waveform.getMarkerLaneHeight(); } },
            { "the lanes' height change lays the editor out",
              [&] { editor.waveform.setBounds ({}); editor.annotationLanes.onHeightChanged(); }, [&] { return ! editor.waveform.getBounds().isEmpty(); } },
            { "fixing one problem from the lanes is Repair Click",
              [&] { step ([&] { editor.annotationLanes.onFixProblem (editor.getShownProblems().front()); }); },
              [&] { return made == "Repair Click | "; } },
            { "Fix All from the lanes is Fix All Problems",
              [&] { step ([&] { editor.annotationLanes.onFixProblems (std::nullopt); }); }, [&] { return made == "Fix All Problems | "; } },
            { "a release over the lanes moves the followed loop",
              [&] { playLooped ({ 44100, 88200 }); editor.annotationLanes.onMouseUp(); },
              [&] { return transport.getPlayedLoopStart() == 44100; } },
            { "the headers' link button chooses the Move tool",
              [&] { transport.stop(); editor.trackHeaders.onMoveTool(); }, [&] { return commands.reached (Id::moveTool); } },
            { "Audio Settings from the headers",
              [&] { editor.trackHeaders.onAudioSettings(); }, [&] { return commands.reached (Id::audioSettings); } },
            { "the automation-on-open choice reaches the options",
              [&] { automationOnOpen = e.context.options.showAutomationOnOpen; editor.trackHeaders.onShowAutomationOnOpen (! automationOnOpen); },
              [&] { return e.context.options.showAutomationOnOpen != automationOnOpen; } },
            { "a wheel over fitting headers changes nothing",
              [&] { editor.timeline.trackScroll = 50; wheel (-1.0f); },     // even a stale scroll stays
              [&] { const auto kept = editor.timeline.trackScroll == 50;
                    // Looked at before the scroll is put back to 0, or the check would always see
                    // the reset value. The reset itself is for the rows to come.
                    editor.timeline.trackScroll = 0;
                    return editor.waveform.getMaxTrackScroll() == 0 && kept; } },
            { "meters use the options' ballistics",
              [] {}, [&] { return editor.trackHeaders.getMeterBallistics()
                                  == std::make_pair (e.context.options.meterRiseMs, e.context.options.meterFallDbPerSecond); } },
            { "the output layout chosen in the headers is the transport's",
              [&] { editor.trackHeaders.onOutputLayoutChosen (booth); },
              [&] { return transport.getOutputLayout() == booth && editor.trackHeaders.getOutputLayout() == booth; } },
            { "the headers read the transport's outputs",
              [] {}, [&] { return editor.trackHeaders.getMainOutputs() == transport.getMainOutputs (doc)
                                  && editor.trackHeaders.getOutputChannelNames() == transport.getOutputChannelNames()
                                  && editor.trackHeaders.getActiveOutputs()
                                         == e.context.deviceManager.getCurrentAudioDevice()->getActiveOutputChannels(); } },
            { "fades snap within 20 ms or four pixels",
              [&] { editor.timeline.setView (0.0, 10.0); },
              [&] { const auto near = editor.trackHeaders.getFadeSnapDistance();
                    // Set directly because setView would limit it. At 10 samples per pixel four
                    // pixels are 40 samples, so the 20 ms win with 882 samples; at 1000 they are
                    // 4000 samples and win instead. The distance is thus the larger of the two.
                    editor.timeline.samplesPerPixel = 1000.0;       // coarser than a short document allows
                    const auto far = editor.trackHeaders.getFadeSnapDistance();
                    editor.timeline.setView (0.0, 10.0);
                    return near == 882 && far == 4000; } },
            { "Duck Under from the headers",
              [&] { editor.trackHeaders.onDuckUnder (0, ~1, "Guide"); }, [] { return cancelDialog() == "Duck Under Guide"; } },

            // The analyser and the transcriber
            { "a finished analysis shows the problems",
              [&] { editor.waveform.setProblems ({}); editor.analyser.onChange(); }, [&] { return ! editor.waveform.getProblems().empty(); } },
            { "a finished transcription without a model drops the queued source",
              [&] { editor.pendingTranscriptions.push_back (0); editor.transcriber.onChange(); },
              [&] { return editor.pendingTranscriptions.empty(); } },

            // The Inspector
            { "generating says why it cannot",
              [&] { editor.inspector.onGenerate ({}); }, [] { return closeDialog ("AI Tools"); } },
            { "a generated version auditions",
              [&] { editor.assistant.generated.versions = { EditList::silence (1, 44100.0, 44100) }; editor.inspector.onAuditionVersion (0); },
              [&] { return transport.isPlaying() && transport.getDocument() == editor.previewDocument.get(); } },
            { "a generated version is used",
              [&] { transport.stop(); doc.setSelection ({ 0, 100 }); step ([&] { editor.inspector.onUseVersion (0); }); },
              [&] { return made == "Generate | "; } },
            { "comparing shows the state before",
              [&] { doc.addMarker (1000, {});
                    // The marker just added is the change to compare: the position before it is
                    // one less than the position after it.
                    const auto after = doc.getHistoryPosition();
                    // The comparison is put in place by hand, as if the assistant had just
                    // finished, so no request to a model is needed.
                    editor.assistant.comparison = std::make_unique<DocumentAssistant::Comparison> (DocumentAssistant::Comparison { .positionBefore = after - 1, .positionAfter = after });
                    editor.inspector.onCompare (true); },
              [&] { return doc.getState()->markers.markers.empty(); } },
            { "keeping the changes ends the comparison after them",
              [&] { editor.inspector.onKeepChanges(); },
              [&] { return editor.assistant.comparison == nullptr && doc.getState()->markers.markers.size() == 1; } },
            { "reverting the changes ends the comparison before them",
              [&] { const auto after = doc.getHistoryPosition();
                    // The kept marker from the rows above serves as the change again. Reverting
                    // goes back to the position before it, which leaves no markers.
                    editor.assistant.comparison = std::make_unique<DocumentAssistant::Comparison> (DocumentAssistant::Comparison { .positionBefore = after - 1, .positionAfter = after });
                    editor.inspector.onUndoChanges(); },
              [&] { return editor.assistant.comparison == nullptr && doc.getState()->markers.markers.empty(); } },
            { "the offline assistant ends a comparison and runs typed script lines",
              [&] { const auto after = doc.getHistoryPosition();
                    // Here both positions are the same, so the comparison covers no change; the
                    // row only needs one to exist in order to see it end.
                    editor.assistant.comparison = std::make_unique<DocumentAssistant::Comparison> (DocumentAssistant::Comparison { .positionBefore = after, .positionAfter = after });
                    // Two seconds at 44100 Hz put the marker at sample 88200.
                    editor.inspector.onAsk ("marker at 0:02"); },
              [&] { return editor.assistant.comparison == nullptr
                           && test::runMessagesUntil ([&] { return doc.getState()->markers.markers.size() == 1; }, 10000)
                           && doc.getState()->markers.markers.front().position == 88200; } },
            { "a tempo not found says so", [&] { editor.inspector.onAnalyzeTempo(); }, [] { return closeAlert() == "Unable to Find the Tempo"; } },
            { "Re-Analyze from the Inspector", [&] { editor.inspector.onReanalyze(); }, [&] { return commands.reached (Id::reanalyze); } },
            { "Delete from the Inspector", [&] { editor.inspector.onDeleteSelection(); }, [&] { return commands.reached (Id::deleteSelection); } },
            { "the assistant's model reaches the options",
              [&] { editor.inspector.onAssistantModel ("wiring-model"); }, [&] { return e.context.options.assistantModel == "wiring-model"; } },
            { "hiding clicks takes them off the lanes and is remembered",
              [&] { editor.inspector.onShowProblemKind (Problem::click, false); },
              [&] { return ! editor.shownProblems[(size_t) Problem::click] && editor.waveform.getProblems().empty()
                           && ! e.context.getSettings().getBoolValue ("showProblems" + Problem::getName (Problem::click), true); } },
            { "showing them brings them back",
              [&] { editor.inspector.onShowProblemKind (Problem::click, true); }, [&] { return ! editor.waveform.getProblems().empty(); } },
            { "fixing one kind from the Inspector goes through the lanes",
              [&] { step ([&] { editor.inspector.onFixProblems (Problem::click); }); },
              [&] { return made == Problem::getFixName (Problem::click) + " | "; } },
            { "a release over the Inspector moves the followed loop",
              [&] { playLooped ({ 22050, 66150 }); editor.inspector.onSelectionSettled(); },
              [&] { return transport.getPlayedLoopStart() == 22050; } },
            { "a range chosen in the Inspector is selected and scrolled to",
              [&] { transport.stop(); editor.timeline.setView (0.0, 10.0); editor.inspector.onSelectRange ({ 120000, 121000 }); },
              [&] { return doc.getSelection() == Range (120000, 121000)
                           && std::abs (editor.timeline.viewStart - (120000.0 - 10.0 * editor.timeline.width / 3.0)) < 1.0; } },
            { "a found range too",
              [&] { editor.timeline.setView (0.0, 10.0); editor.inspector.onSelectWords ({ 100000, 101000 }); },
              [&] { return doc.getSelection() == Range (100000, 101000)
                           && std::abs (editor.timeline.viewStart - (100000.0 - 10.0 * editor.timeline.width / 3.0)) < 1.0; } },
            { "a position shown from the Inspector is centred",
              [&] { editor.timeline.setView (0.0, 10.0); editor.inspector.onShowPosition (90000); },
              [&] { return std::abs (editor.timeline.viewStart - (90000.0 - 10.0 * editor.timeline.width * 0.5)) < 1.0; } },
            { "the Inspector reads the pause point",
              [&] { editor.playback.pausedAt = 777; }, [&] { return editor.inspector.getPausedPosition() == std::optional<int64> (777); } },
            { "found ranges are outlined in the lanes",
              [&] { editor.inspector.onShowMatches ({ { 100, 200 } }); },
              [&] { return editor.annotationLanes.matches == std::vector<Range> { { 100, 200 } }; } },
            { "Transcribe without a speech model says so",
              [&] { editor.inspector.onTranscribe(); }, [] { return closeAlert() == "Unable to Transcribe"; } },

            { "the Inspector hands the keyboard focus back",
              [&] { editor.addToDesktop (0);
                    // Up to this row the editor had no window. The keyboard focus can only go to a
                    // component that is showing, hence the visibility and the wait before the
                    // callback.
                    editor.setVisible (true);
                    test::runMessagesUntil ([&] { return editor.isShowing(); }, 2000);
                    editor.inspector.onReturnFocus(); },
              [&] { return test::runMessagesUntil ([&] { return editor.hasKeyboardFocus (false); }, 2000); } },

            // Last, as it adds tracks: a wheel over headers that overflow scrolls them.
            { "a wheel over overflowing headers scrolls the tracks",
              [&] { for (int i = 0; i < 8; ++i)
                        doc.addTrackAt ("Track", EditList::silence (1, 44100.0, 1000), 0);
                    // Eight further tracks need more height than the headers have, which gives the
                    // view something to scroll.
                    editor.showTrackHeadersHere (true);
                    // A movement of -0.5 has to scroll 200 pixels, and the check first makes sure
                    // that the tracks overflow by at least that much, so the limit cannot cut the
                    // movement short.
                    wheel (-0.5f); },
              [&] { return editor.waveform.getMaxTrackScroll() >= 200 && editor.timeline.trackScroll == 200
                           && editor.trackHeaders.getTrackScroll() == 200; } },
        };
        for (const auto& c : cases)
        {
            // Calling an empty std::function throws. Caught here, it becomes a failure that names
            // the row, and the remaining rows still run.
            try
            {
                c.fire();
                EXPECT_TRUE (c.check()) << c.what;
            }
            catch (const std::bad_function_call&)
            {
                ADD_FAILURE() << c.what << ": a callback is not set";
            }
        }

        // Everything the test hung on the shared context is taken off again while the locals still
        // exist: playback stops, the mouse function returns, the transport lets go of the second
        // document and the command manager of the recorder.
        transport.stop();
        transport.isMouseButtonDown = heldTest;
        transport.documentClosing (*other);
        e.context.commandManager.setFirstCommandTarget (nullptr);
    }
}

namespace varn
{
    namespace
    {
        // Silence without markers; unless told otherwise, mono at 44100 Hz. The length is in
        // samples, so 44100 * 10 is ten seconds.
        std::unique_ptr<Document> silentDocument (int64 length, double rate = 44100.0, int channels = 1)
        {
            return std::make_unique<Document> (EditList::silence (channels, rate, length), MarkerList());
        }
    }

    //==============================================================================
    TEST (DocumentMarkers, MarkersFromTempoOpensAtTheDocumentsTempoAndRunsItsLine)
    {
        OperationsEditor e;
        auto& editor = e.open (silentDocument (44100 * 10));
        // The remembered 120 competes with the document's own 98. The dialog has to open at 98, so
        // a tempo set in the document goes before the last one used.
        e.context.processSettings["MKTP"].set ("bpm", 120.0);
        e.doc().setTempo (98.0, 4, 0);
        editor.tools.markersFromTempo();
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ ((double) dialog->getParams()["bpm"], 98.0);
        const auto steps = e.doc().getHistory().size();
        dialog->pressOK();
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "markers every 1 beat at 98 bpm");
        // Pressing OK stores the confirmed value over the old 120.
        EXPECT_EQ ((double) e.context.processSettings["MKTP"]["bpm"], 98.0);

        // A second dialog for its default only. It is left open, and the fixture's destructor
        // cancels it.
        editor.tools.nudgeMarkers();
        dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ ((double) dialog->getParams()["by"], 10.0);
    }

    //==============================================================================
    TEST (DocumentLooper, RefusesALoopTooNearTheStartAndRunsFromTheAutomaticRange)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, false));
        // The looper needs this much audio before the loop: 4836 samples at 44100 Hz are about
        // 0.11 s, the figure that the alert mentions.
        EXPECT_EQ (PerpetualLooper::getLeadIn (44100.0), 4836);

        // One sample short of the lead-in, so this loop must be refused, while the one below
        // starting at exactly 4836 is accepted.
        e.doc().setLoop (Loop { { 4835, 4835 + 44100 }, Loop::forward }, "Loop");
        editor.tools.perpetualLooper();
        ASSERT_EQ (e.alertTitle(), "Unable to Run the Perpetual Looper");
        // The message is in a label among the alert's children. Finding the figure in any of them
        // is enough.
        const auto& children = getFrontAlert()->getChildren();
        EXPECT_TRUE (std::any_of (children.begin(), children.end(), [] (juce::Component* c)
        {
            auto* label = dynamic_cast<juce::Label*> (c);
            return label != nullptr && label->getText().contains ("before the loop (0.11 s)");
        }));
        e.answerAlert (0);

        e.doc().setLoop (Loop { { 4836, 4836 + 44100 }, Loop::forward }, "Loop");
        e.doc().setSelection ({});
        const auto length = e.doc().getState()->audio.getLength();     // 3 s: the range is cut at the end
        // The range starts at 4836 - 4836 = 0. Its end would be 4836 + 44100 + 1024 + 110250 =
        // 160210, beyond the 132300 samples of the document, so it is cut to the length.
        ASSERT_EQ (editor.tools.getLooperRange(), juce::Range<int64> (0, std::min<int64> (length, 4836 + 44100 + 1024 + 110250)));
        editor.tools.perpetualLooper();
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        savePictureOf (*dialog, "editor-looper-dialog.png");
        const auto steps = e.doc().getHistory().size();
        dialog->pressOK();
        // Checked straight after OK, without running messages: the range is selected before the
        // work is finished.
        EXPECT_EQ (e.doc().getSelection(), juce::Range<int64> (0, length));
        ASSERT_TRUE (e.waitForSteps (steps + 1, 60000));
        // The wait is satisfied by one step or more; this makes sure that it was one.
        EXPECT_EQ (e.doc().getHistory().size(), steps + 1);
    }

    //==============================================================================
    TEST (DocumentFinding, ThresholdShowsTheLiveFindAndAddsItsMarkersAsOneStep)
    {
        OperationsEditor e;
        auto& folder = e.fixture.folder;
        // A burst of 0.2 s followed by 0.8 s of silence, then repeated twice more, which gives
        // three bursts that start one second apart.
        const auto file = runSox (folder.file ("bursts.wav"), { "-n", "-r", "44100", folder.file ("bursts.wav").getFullPathName(),
                                                                "synth", "0.2", "sine", "1000", "pad", "0", "0.8", "repeat", "2" });
        juce::String error;
        auto& editor = e.open (e.context.audioFileIO.open (file, e.context.scratch, {}, error));

        // False asks for the Threshold dialog; the same method with true is Define Tracks.
        editor.tools.findSounds (false);
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        auto values = dialog->getParams();
        values.set ("level", -24.0);
        dialog->applyValues (values);
        // Asks for the live find at once, without leaving it to the dialog to start one after a
        // change of values.
        dialog->showLive();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return dialog->getLiveText() == "3 sounds found"; }, 10000)) << dialog->getLiveText();
        ASSERT_EQ (editor.waveform.getFound().size(), 3u);
        // As markers only the beginnings of the sounds count, so only these are drawn. Regions,
        // chosen below, are shown as ranges.
        EXPECT_TRUE (editor.waveform.isFoundStartsOnly());
        savePictureOf (*dialog, "editor-threshold-dialog.png");
        test::savePicture (editor.createComponentSnapshot (editor.getLocalBounds()), "editor-threshold-live-marks.png");

        values.set ("kind", 1);         // regions: shaded ranges
        dialog->applyValues (values);
        dialog->showLive();
        EXPECT_FALSE (editor.waveform.isFoundStartsOnly());
        // The bursts do not pass a level of 0 dB, so the live text has to say that nothing was
        // found instead of keeping the last count.
        values.set ("level", 0.0);
        dialog->applyValues (values);
        dialog->showLive();
        EXPECT_EQ (dialog->getLiveText(), "No sounds found");
        // Back to the values that found three sounds, as OK runs with what the dialog holds at
        // that moment.
        values.set ("level", -24.0);
        values.set ("kind", 0);
        dialog->applyValues (values);
        dialog->showLive();

        const auto steps = e.doc().getHistory().size();
        dialog->pressOK();
        // The marks belong to the dialog and have to leave the waveform when it closes; the
        // markers that stay are a step in the document.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return editor.waveform.getFound().empty(); }, 2000));
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().name, "Threshold");
        // Level, gap and kind are written out in the line, so it can run again without the
        // dialog's settings.
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "threshold markers above -24 dB, gap 200 ms");
        EXPECT_EQ (e.doc().getState()->markers.markers.size(), 3u);

        editor.tools.findSounds (false);      // the confirmed level comes back; 0 dB finds nothing
        dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ ((double) dialog->getParams()["level"], -24.0);
        // The values still hold the kind from before, and only the level changes. With nothing to
        // add, the dialog ends in an alert.
        values.set ("level", 0.0);
        dialog->applyValues (values);
        dialog->pressOK();
        EXPECT_EQ (e.alertTitle(), "No Sounds Found");
        e.answerAlert (0);

        editor.tools.findSounds (false);      // Cancel clears the marks and adds nothing
        dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        // The marks have to be there first, or their absence after Cancel would prove nothing.
        test::runMessagesUntil ([&] { return ! editor.waveform.getFound().empty(); }, 5000);
        dialog->pressCancel();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return editor.waveform.getFound().empty(); }, 2000));
    }

    //==============================================================================
    TEST (DocumentDucking, DuckUnderRecordsItsLineAndKeepsEarlierPoints)
    {
        OperationsEditor e;
        // Two channels: the second speaks (a tone) in its first second only.
        juce::AudioBuffer<float> buffer (2, 44100 * 4);
        buffer.clear();
        // The first channel stays silent, so any speech that is found must come from the second.
        // The tone has an amplitude of 0.5 and lasts 44100 samples.
        for (int i = 0; i < 44100; ++i)
            buffer.setSample (1, i, 0.5f * (float) std::sin (0.06 * i));
        auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0);
        auto& editor = e.open (std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList()));

        // Sources are numbers: 0 is the main audio, written as track 1, and a channel is the
        // complement of its index, so ~1 is the channel with index 1 and reads "channel 2". A
        // number from 0 up therefore never collides with a channel.
        EXPECT_EQ (editor.tools.duckLine (0, ~1, Script::getCommandForm ("voiceover ducking").info.getDefaultParams()),
                   "duck track 1 under channel 2 depth -18 dB");

        editor.tools.duckUnder (0, ~1, "Right");
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getTitle(), "Duck Under Right");
        // Ducking under something already in the document offers no choice of where the result
        // goes, so that field is absent from the form.
        EXPECT_EQ (dialog->getEditor ("result"), nullptr);
        const auto steps = e.doc().getHistory().size();
        dialog->pressOK();
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().name, "Duck Under Right");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "duck track 1 under channel 2 depth -18 dB");
        // Points into the current state, so it is used up before the second ducking replaces that
        // state.
        const auto* first = e.doc().getState()->automation.find (0, volumeParam);
        ASSERT_NE (first, nullptr);
        // The lowest point of the envelope, starting from 0 dB; an envelope that never goes below
        // that gives 0.
        const auto lowest = [] (const Envelope& env)
        {
            auto low = 0.0f;
            for (auto& p : env.points)
                low = std::min (low, p.value);
            return low;
        };
        EXPECT_NEAR (lowest (*first), -18.0f, 0.01f);

        editor.tools.duckUnder (0, ~1, "Right");
        dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        dialog->pressOK();
        ASSERT_TRUE (e.waitForSteps (steps + 2));
        // The second ducking adds its -18 dB to the points already there: -18 - 18 = -36. Had it
        // replaced them, the lowest point would still be -18.
        EXPECT_NEAR (lowest (*e.doc().getState()->automation.find (0, volumeParam)), -36.0f, 0.01f);   // both duckings
    }

    //==============================================================================
    namespace
    {
        /** Four stereo seconds: the second channel holds a tone in its first second only. */
        std::unique_ptr<Document> speakingSecondChannel (int64 length = 44100 * 4)
        {
            // The length must be at least 44100 samples, because the loop below always writes a
            // full second of tone.
            juce::AudioBuffer<float> buffer (2, (int) length);
            buffer.clear();
            for (int i = 0; i < 44100; ++i)
                buffer.setSample (1, i, 0.5f * (float) std::sin (0.06 * i));
            auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0);
            return std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
        }
    }

    TEST (DocumentScriptLines, RecordedLinesRunAgainToTheSameResult)
    {
        // One command each: make builds the document, command runs the operation through the
        // editor as a user would, and lineStart is how the recorded line must begin. Only the
        // beginning is given, as the settings that follow come from the dialog.
        struct Case
        {
            const char* what;
            std::function<std::unique_ptr<Document> (const test::TempFolder&)> make;
            std::function<void (DocumentEditor&, AppContext&, const test::TempFolder&)> command;
            const char* lineStart;
        };
        // Confirms the dialog as it opened. A failed assertion leaves only this lambda, so the
        // caller goes on, and its wait for the step then fails too.
        const auto pressOK = []
        {
            auto* dialog = frontDialog();
            ASSERT_NE (dialog, nullptr);
            dialog->pressOK();
        };
        const Case cases[] {
            { "fix all problems", [] (auto& folder) { return sine (folder, true); },
              [] (DocumentEditor& editor, AppContext&, auto&)
              {
                  // Without a known click there would be nothing to fix and no step to replay.
                  ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.getProblems().empty(); }, 10000));
                  editor.perform (juce::ApplicationCommandTarget::InvocationInfo (Id::fixAllProblems));
              }, "fix all problems" },
            { "silence damaged audio",
              [] (auto& folder)
              {
                  auto doc = sine (folder, false);
                  // A copy of the state, so the audio can be swapped without making a history
                  // step.
                  auto state = *doc->getState();
                  // A level held still at 0.5 for 1323 samples, which is 30 ms at 44100 Hz. It
                  // replaces a stretch of the same length, 88200 to 89523, so the document stays
                  // three seconds long.
                  juce::AudioBuffer<float> held (1, 1323);
                  for (int i = 0; i < held.getNumSamples(); ++i)
                      held.setSample (0, i, 0.5f);
                  state.audio = state.audio.replace ({ 88200, 89523 },
                                                     EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (held), 44100.0)));
                  return std::make_unique<Document> (std::move (state));
              },
              [] (DocumentEditor& editor, AppContext&, auto&)
              {
                  ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.getProblems().empty(); }, 10000));
                  editor.perform (juce::ApplicationCommandTarget::InvocationInfo (Id::silenceDamagedAudio));
              }, "silence damaged audio" },
            { "duck under", [] (auto&) { return speakingSecondChannel(); },
              [pressOK] (DocumentEditor& editor, AppContext&, auto&) { editor.tools.duckUnder (0, ~1, "Right"); pressOK(); },
              "duck track 1 under channel 2" },
            { "voiceover ducking", [] (auto&) { return speakingSecondChannel(); },
              [pressOK] (DocumentEditor& editor, AppContext& context, auto&)
              {
                  // The first two seconds of a speaking document serve as the voiceover, and the
                  // cursor at 22050 places it half a second in. The replay further down gets a
                  // copy of the same clipboard.
                  context.clipboard.audio = speakingSecondChannel()->getState()->audio.extract ({ 0, 88200 });
                  editor.getDocument().setSelection ({ 22050, 22050 });
                  editor.tools.voiceoverDucking();
                  pressOK();
              }, "voiceover ducking" },
            { "repair the click selected", [] (auto& folder) { return sine (folder, true); },
              [] (DocumentEditor& editor, AppContext&, auto&)
              {
                  // Two thousand samples to either side of the planted click, so the repair has to
                  // work from the selection and not from a known problem.
                  editor.getDocument().setSelection ({ 44100 - 2000, 44100 + 2000 });
                  editor.tools.repairClicks (false);
              }, "repair clicks" },
            { "strip silence", [] (auto&) { return speakingSecondChannel(); },
              [pressOK] (DocumentEditor& editor, AppContext&, auto&) { editor.tools.stripSilence(); pressOK(); }, "strip silence" },
            { "crossfade loop", [] (auto& folder)
              {
                  // The loop is set before the editor opens the document, which makes it part of
                  // the state that the replay starts from. Any step it leaves is covered by the
                  // count taken before the command.
                  auto doc = sine (folder, false);
                  doc->setLoop (Loop { { 22050, 88200 } }, "Loop");
                  return doc;
              },
              [pressOK] (DocumentEditor& editor, AppContext&, auto&) { editor.tools.crossfadeLoop(); pressOK(); }, "crossfade loop" },
            { "mix", [] (auto& folder) { return sine (folder, false); },
              [pressOK] (DocumentEditor& editor, AppContext& context, auto&)
              {
                  // One stereo second mixed into a mono document at 0.25 s, so the replay has to
                  // treat the channels in the same way as the editor did.
                  context.clipboard.audio = speakingSecondChannel()->getState()->audio.extract ({ 0, 44100 });
                  editor.getDocument().setSelection ({ 11025, 11025 });
                  editor.tools.mixClipboard();
                  pressOK();
              }, "mix" },
            { "convert to mono", [] (auto&) { return speakingSecondChannel(); },
              [pressOK] (DocumentEditor& editor, AppContext&, auto&) { editor.tools.convertChannelCount (1); pressOK(); }, "convert to mono" },
            { "convert sample rate", [] (auto& folder) { return sine (folder, false); },
              [pressOK] (DocumentEditor& editor, AppContext&, auto&) { editor.tools.changeSampleRate (true); pressOK(); },
              "convert sample rate to 48000" },
            { "add track from a file", [] (auto&) { return std::make_unique<Document> (EditList::silence (1, 48000.0, 96000), MarkerList()); },
              [] (DocumentEditor& editor, AppContext&, const test::TempFolder& folder)
              {
                  // Another rate and another number of channels than the document, so the replay
                  // has to read the file again and convert it to the same samples.
                  const auto file = runSox (folder.file ("take 3.wav"), { "-n", "-r", "44100", "-c", "2", folder.file ("take 3.wav").getFullPathName(),
                                                                          "synth", "1", "sine", "440" });
                  editor.getDocument().setSelection ({ 4800, 4800 });
                  editor.tools.addTrackFromFile (file);
              }, "add track from \"" },
            { "markers from tempo", [] (auto& folder) { return sine (folder, false); },
              [pressOK] (DocumentEditor& editor, AppContext& context, auto&)
              {
                  // The document is given no tempo here, so the remembered settings fill the
                  // dialog and show up in the line as 2 beats at 97.5 bpm.
                  context.processSettings["MKTP"].set ("bpm", 97.5);
                  context.processSettings["MKTP"].set ("beats", 2.0);
                  editor.tools.markersFromTempo();
                  pressOK();
              }, "markers every 2 beats at 97.5 bpm" },
            { "threshold", [] (auto&) { return speakingSecondChannel(); },
              [pressOK] (DocumentEditor& editor, AppContext&, auto&) { editor.tools.findSounds (false); pressOK(); }, "threshold " },
            { "define tracks", [] (auto&) { return speakingSecondChannel(); },
              [pressOK] (DocumentEditor& editor, AppContext& context, auto&)
              {
                  // Chosen to suit the material: a tone of one second followed by three of silence
                  // counts as a track when half a second is long enough.
                  context.processSettings["DTRK"].set ("level", -50.0);
                  context.processSettings["DTRK"].set ("silence", 1.0);
                  context.processSettings["DTRK"].set ("shortest", 0.5);
                  editor.tools.findSounds (true);
                  pressOK();
              }, "define tracks " },
        };

        for (const auto& c : cases)
        {
            // A new context for every row keeps remembered settings and the clipboard of one
            // command out of the next.
            OperationsEditor e;
            auto& editor = e.open (c.make (e.fixture.folder));
            const auto steps = e.doc().getHistory().size();
            // The state as the command finds it; the fresh document below starts from a copy of
            // it.
            const auto before = e.doc().getState();
            c.command (editor, e.context, e.fixture.folder);
            // Taken after the command, since a command may set the selection it works on, and
            // before the wait, so that a selection changed by the finished step is not used for
            // the replay.
            const auto selection = e.doc().getSelection();
            ASSERT_TRUE (e.waitForSteps (steps + 1)) << c.what;
            const auto line = e.doc().getHistory().back().scriptLine;
            EXPECT_TRUE (line.startsWith (c.lineStart)) << c.what << ": " << line;

            // The line again, on a fresh copy of the document as it was.
            auto fresh = std::make_unique<Document> (DocumentState (*before));
            fresh->setSelection (selection);
            // The runner gets its own copy of the clipboard, so nothing it does there can reach
            // the editor's.
            auto clipboard = e.context.clipboard;
            juce::String error;
            const auto step = Script::parseLine (line, e.context.processRegistry, error);
            ASSERT_TRUE (step.has_value()) << c.what << ": " << error;
            ASSERT_TRUE (makeScriptRunner (e.context, clipboard).run (fresh, *step, {}, error)) << c.what << ": " << error;
            // The fresh document starts with an empty history, so exactly one entry means that the
            // line ran as one step.
            ASSERT_EQ (fresh->getHistory().size(), 1u) << c.what;
            // The replay has to record the very line it ran, otherwise a script saved from a
            // replayed document would drift away from the first.
            EXPECT_EQ (fresh->getHistory().back().scriptLine, line) << c.what;

            // Both states are kept in locals for as long as the references into them are in use.
            const auto editedState = e.doc().getState();
            const auto& edited = *editedState;
            const auto rerunState = fresh->getState();
            const auto& rerun = *rerunState;
            EXPECT_TRUE (test::sameSamples (edited.audio, rerun.audio)) << c.what;
            ASSERT_EQ (edited.tracks.size(), rerun.tracks.size()) << c.what;
            for (size_t i = 0; i < edited.tracks.size(); ++i)
            {
                EXPECT_EQ (edited.tracks[i].name, rerun.tracks[i].name) << c.what;
                EXPECT_TRUE (test::sameSamples (edited.tracks[i].audio, rerun.tracks[i].audio)) << c.what;
            }
            EXPECT_TRUE (edited.automation == rerun.automation) << c.what;
            EXPECT_TRUE (edited.markers == rerun.markers) << c.what;
            // Guards against an empty success: a command that did nothing would match its replay
            // in every check above. At least one of audio, tracks, automation and markers has to
            // differ from before.
            EXPECT_FALSE (test::sameSamples (edited.audio, before->audio) && edited.tracks == before->tracks
                          && edited.automation == before->automation && edited.markers == before->markers)
                << c.what << ": the command changed nothing";
        }
    }

    TEST (DocumentScriptLines, EveryRegistryProcessReplaysItsLineToTheSameSamples)
    {
        OperationsEditor e;
        // Taken from the registry itself, so a process added there is tested here with its default
        // settings and needs no new row.
        const auto count = e.context.processRegistry.getDescriptions().size();
        ASSERT_GT (count, 0u);
        for (size_t index = 0; index < count; ++index)
        {
            const auto info = e.context.processRegistry.getDescriptions()[index];
            const auto what = info.id + " (" + info.title + ")";
            // Two stereo seconds of a ramp, its channels opposite; an impulse on the clipboard for Convolve.
            auto& editor = e.open (test::makeDocument (2, 96000, 48000.0, [] (int c, int i)
                                                       { return (c == 0 ? 0.8f : -0.8f) * ((float) i / 96000.0f - 0.5f); }));
            // Set again for each process: 1.0 at sample 0 and a weaker echo of 0.3 at sample 100.
            e.context.clipboard.audio = test::makeDocument (1, 480, 48000.0, [] (int, int i) { return i == 0 ? 1.0f : i == 100 ? 0.3f : 0.0f; })
                                            ->getState()->audio;
            const auto before = e.doc().getState();

            editor.tools.runProcess ((int) index);
            // A process may begin in four ways: with its own window, with the settings dialog, by
            // working at once, or by being done already. Waiting for any of them avoids naming
            // which process does what.
            test::runMessagesUntil ([&] { return editor.pluginWindow != nullptr || ProcessSettingsComponent::getFront() != nullptr
                                                 || editor.processing || ! e.doc().getHistory().empty(); }, 3000);
            // Whichever window came is confirmed with the values it opened with. With neither, the
            // process is already running and there is nothing to press.
            if (auto* window = dynamic_cast<PluginProcessWindow*> (editor.pluginWindow.get()))
                window->finish (true);
            else if (auto* dialog = ProcessSettingsComponent::getFront())
                dialog->pressOK();
            // The alert's title is only looked up when the wait has failed, so it costs nothing
            // otherwise and tells why a process refused.
            ASSERT_TRUE (e.waitForSteps (1, 60000)) << what << ": " << OperationsEditor::alertTitle (10);
            const auto& entry = e.doc().getHistory().back();
            // Every process in the registry has to be able to write itself as a line; an empty one
            // fails here before the parser sees it.
            ASSERT_TRUE (entry.scriptLine.isNotEmpty()) << what;

            // The same document as the runner of a batch or an assistant sees it: the program's
            // scratch space and blending.
            auto fresh = std::make_unique<Document> (DocumentState (*before));
            fresh->setAppContext (&e.context, &e.context.scratch);
            // Blending affects the samples at the edges of a process, so the copy must use the
            // same settings or the exact comparison below would fail.
            fresh->blendSettings = e.doc().blendSettings;
            auto clipboard = e.context.clipboard;
            juce::String error;
            const auto step = Script::parseLine (entry.scriptLine, e.context.processRegistry, error);
            ASSERT_TRUE (step.has_value()) << what << ": " << entry.scriptLine << ": " << error;
            ASSERT_TRUE (makeScriptRunner (e.context, clipboard).run (fresh, *step, {}, error)) << what << ": " << error;
            ASSERT_EQ (fresh->getHistory().size(), 1u) << what;
            // Beyond the line itself, the name shown in the history has to be the same whether the
            // process was run by hand or from text.
            EXPECT_EQ (fresh->getHistory().back().name, entry.name) << what;
            EXPECT_EQ (fresh->getHistory().back().scriptLine, entry.scriptLine) << what;
            EXPECT_TRUE (test::sameSamples (fresh->getState()->audio, e.doc().getState()->audio)) << what << ": " << entry.scriptLine;

        }
    }

    TEST (DocumentDucking, ALongVoiceoverShowsProgressAndCancelLeavesTheDocument)
    {
        OperationsEditor e;
        auto& folder = e.fixture.folder;
        // Speech-like: 3 s of pink noise then 2 s of quiet, 120 times over (ten minutes).
        const auto file = runSox (folder.file ("voiceover.wav"),
                                  { "-n", "-r", "44100", "-c", "1", folder.file ("voiceover.wav").getFullPathName(),
                                    "synth", "3", "pinknoise", "vol", "0.5", "pad", "0", "2", "repeat", "119" });
        juce::String error;
        const auto voiceover = e.context.audioFileIO.open (file, e.context.scratch, {}, error);
        ASSERT_NE (voiceover, nullptr) << error;
        const auto voiceState = voiceover->getState();
        const auto& voice = voiceState->audio;
        // 120 rounds of 3 + 2 seconds make 600 seconds. The "repeat 119" counts only the rounds
        // after the first.
        ASSERT_EQ (voice.getLength(), 44100LL * 600);
        // If no speech were found in the noise there would be nothing to duck, so the first twenty
        // seconds are tried out beforehand.
        ASSERT_FALSE (VoiceoverDucking::findSpeech (voice.extract ({ 0, 44100 * 20 }), 1.0, {}).empty());   // it speaks

        // Three times over: a fast machine mixes ten minutes within the moment after which the
        // progress window shows, and a loaded one may hold that moment's timer back.
        auto thrice = voice;
        // Two appends to a copy make thirty minutes, which fit into the 1810 seconds of silence
        // opened below.
        thrice.append (voice);
        thrice.append (voice);
        auto& editor = e.open (std::make_unique<Document> (EditList::silence (1, 44100.0, 44100LL * 1810), MarkerList()));
        e.context.clipboard.audio = thrice;
        // Held for the comparison at the end, where the document must still have this state.
        const auto before = e.doc().getState();
        const auto steps = e.doc().getHistory().size();
        editor.tools.voiceoverDucking();
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        // Mixed into the audio: half an hour of the mix is written, which takes well over the
        // moment after which the progress window shows (on a track only the speech is found,
        // a fraction of a second).
        auto values = dialog->getParams();
        values.set ("result", 1);
        dialog->applyValues (values);
        dialog->pressOK();

        // The window closes by itself when the job ends. A safe pointer turns null at that moment,
        // whereas a plain one would be left pointing at a deleted window.
        juce::Component::SafePointer<juce::TopLevelWindow> window;
        test::runMessagesUntil ([&]
        {
            window = test::findTopLevelWindow ("Voiceover Ducking...");
            return window != nullptr && window->isShowing();
        }, 20000);
        // The message tells the two likely reasons apart: new steps mean that the job was too
        // quick, an alert means that it was refused.
        ASSERT_NE (window, nullptr) << "the ducking finished before its progress window showed: "
                                    << (e.doc().getHistory().size() - steps) << " new steps, alert "
                                    << (getFrontAlert() != nullptr ? getFrontAlert()->getName() : juce::String ("none"));
        // No messages run between here and the cancel: the job's end is delivered as a
        // message, so the window cannot go meanwhile, and a cancel the job has not seen
        // still keeps its result.
        test::savePicture (window->createComponentSnapshot (window->getLocalBounds()), "editor-voiceover-progress.png");

        auto* cancel = test::findButton (*window, "Cancel");
        ASSERT_NE (cancel, nullptr);
        // A second safe pointer just for the wait after the cancel, which ends when the window is
        // deleted or merely hidden.
        const juce::Component::SafePointer<juce::Component> watched (window.getComponent());
        ASSERT_TRUE (cancel->onClick != nullptr);
        // Calls the button's handler directly, so no message is run between finding the window and
        // cancelling the job.
        cancel->onClick();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return watched == nullptr || ! watched->isShowing(); }, 20000));
        // Time for a late step or alert to arrive, since the checks below are about things that
        // must not happen.
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_EQ (e.doc().getState(), before);
        EXPECT_EQ (e.doc().getHistory().size(), steps);
        EXPECT_EQ (getFrontAlert(), nullptr);       // a cancel says nothing
        juce::ignoreUnused (editor);
    }

    //==============================================================================
    TEST (DocumentInspector, TheHeardWordLightsAndSelectedWordsDeleteAsOneStep)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, false));
        // Deleting goes through the command manager, so the editor has to be its first target for
        // Backspace to reach it.
        e.context.commandManager.setFirstCommandTarget (&editor);
        // Seconds to samples at the rate of the test tone, cut to a whole number: 1.5 s is 66150.
        const auto at = [] (double seconds) { return (int64) (seconds * 44100.0); };
        // Five words with gaps between them. The gap before "five" belongs to neither side, which
        // shows below that only the span from the first to the last chosen word is removed.
        e.doc().setTranscript (e.doc().getState()->audio,
                               { { { at (0.0), at (0.3) }, "one", 1.0f }, { { at (0.4), at (0.7) }, "two", 1.0f },
                                 { { at (0.8), at (1.1) }, "three", 1.0f }, { { at (1.2), at (1.5) }, "four", 1.0f },
                                 { { at (2.0), at (2.5) }, "five", 1.0f } },
                               "Transcript", 0);
        auto& section = dynamic_cast<Inspector::TranscriptSection&> (*editor.inspector.findSection ("Transcript"));
        ASSERT_EQ (section.getWords().size(), 5u);

        editor.playback.play (false);
        // The tone plays on the offline device; the word is lit from the play position, and the
        // light has to go out once playback stops.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! section.text.getHeard().isEmpty(); }, 5000)) << "Play lights the heard word";
        e.context.transport->stop();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return section.text.getHeard().isEmpty(); }, 2000));

        // "two three four", then Backspace.
        const auto& ranges = section.getWordRanges();
        // From the first letter of the second word to the last letter of the fourth. The handler
        // is then called by hand, as a highlight set from code is not a mouse selection.
        section.text.setHighlightedRegion ({ ranges[1].getStart(), ranges[3].getEnd() });
        section.textSelectionChanged();
        // The text selection becomes a selection of audio from 0.4 s to 1.5 s, including the gaps
        // between the three words.
        EXPECT_EQ (e.doc().getSelection(), juce::Range<int64> (at (0.4), at (1.5)));
        const auto length = e.doc().getState()->audio.getLength();
        const auto steps = e.doc().getHistory().size();
        EXPECT_TRUE (section.text.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().size(), steps + 1);
        // 1.1 s are gone, which is 48510 of the 132300 samples, so the silence after "four" stays.
        EXPECT_EQ (e.doc().getState()->audio.getLength(), length - (at (1.5) - at (0.4)));
        EXPECT_EQ (section.text.getText(), "one five") << "the words follow the audio";
        // The manager outlives the editor in this fixture, so it must not keep pointing at it.
        e.context.commandManager.setFirstCommandTarget (nullptr);
    }

    TEST (DocumentInspector, AScriptLineTypedInTheAssistantRunsAsOneStep)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, false));
        editor.addToDesktop (0);        // Return gives the keyboard back to the editor
        editor.setVisible (true);
        auto& section = dynamic_cast<Inspector::AskSection&> (*editor.inspector.findSection ("Processing Assistant"));

        // The text is set without a notification and the Return handler called by hand, which
        // sends the request just as the key would.
        section.requestField.setText ("normalize to -1 dB", false);
        section.requestField.onReturnKey();
        ASSERT_TRUE (e.waitForSteps (1));
        EXPECT_EQ (e.doc().getHistory().size(), 1u);
        // The answer field shows the line as it was recorded, so the user sees what was run.
        EXPECT_EQ (section.answer.getText(), e.doc().getHistory().back().scriptLine);
        const auto samples = test::samplesOf (e.doc().getState()->audio);
        const auto peak = samples.getMagnitude (0, samples.getNumSamples());
        // The peak is measured over the whole audio; -1 dB is a factor of about 0.891.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), -1.0f, 0.05f);
    }

    TEST (DocumentInspector, ProblemsCountTheClicksAndAMarkRepairsOne)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, true));
        auto& problems = dynamic_cast<Inspector::ProblemsSection&> (*editor.inspector.findSection ("Problems"));
        // Waiting for the row's text covers the whole path, from the finished analysis through the
        // editor to the Inspector.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return problems.getRowText (Problem::click) == "1 click"; }, 10000));

        auto& lanes = editor.annotationLanes;
        ASSERT_GT (lanes.getHeight(), 0);
        // Refers to the analyser's own list, so it is read only before the repair sets off a new
        // analysis.
        const auto& click = editor.analyser.getProblems().front();
        // The sample position as a pixel: its distance from the left edge of the view divided by
        // the samples per pixel.
        const auto x = ((double) click.range.getStart() - editor.timeline.viewStart) / editor.timeline.samplesPerPixel;
        // Ten pixels above the bottom of the lanes, where the mark of the click is expected; the
        // check below confirms that the point hits it.
        const juce::Point<int> mark ((int) x, lanes.getHeight() - 10);
        ASSERT_NE (lanes.findProblemAt (mark), nullptr);

        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), mark.toFloat(),
                                           juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                           &lanes, &lanes, now, mark.toFloat(), now, 1, false);
        // A right click has to select the problem's range and open its menu. The menu is
        // dismissed, and the choice is passed in directly, as no pointer can pick an item here.
        lanes.mouseDown (rightClick);
        EXPECT_EQ (e.doc().getSelection(), click.range);
        juce::PopupMenu::dismissAllActiveMenus();

        // Item 1 repairs this one problem. The mark is looked up again, and the step is named
        // after the repair of a single click rather than of them all.
        lanes.problemMenuChosen (*lanes.findProblemAt (mark), 1);
        ASSERT_TRUE (e.waitForSteps (1));
        EXPECT_EQ (e.doc().getHistory().back().name, Problem::getFixOneName (Problem::click));
        EXPECT_LT (std::abs (sampleAt (e.doc(), 44101)), 0.5f);
    }
}

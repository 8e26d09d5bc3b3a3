#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/ContextFixture.h"
#include "audio/Transport.h"
#include "document/Workspace.h"
#include "ui/dialogs/Alerts.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        namespace Id = CommandIds;
        using int64 = juce::int64;

        struct Prepare
        {
            Prepare() { test::prepareDisplay(); }
        } prepare;

        /** An editor on the offline device, whose alerts are answered or closed by the test. */
        struct OperationsEditor
        {
            test::ContextFixture fixture;
            AppContext& context;
            std::unique_ptr<DocumentEditor> editor;

            OperationsEditor()
                : context ((fixture.writeSettings ("audioDeviceState", test::ContextFixture::offlineDeviceState()), fixture.make()))
            {
            }

            ~OperationsEditor()
            {
                answerAlert (0);
                while (getFrontAlert() != nullptr)
                    answerAlert (0);
                if (context.transport != nullptr)
                    context.transport->stop();
                editor.reset();
            }

            DocumentEditor& open (std::unique_ptr<Document> document)
            {
                editor = std::make_unique<DocumentEditor> (context, std::move (document));
                editor->setBounds (0, 0, 1000, 500);
                return *editor;
            }

            Document& doc() { return editor->getDocument(); }

            bool perform (int id)  { return editor->perform (juce::ApplicationCommandTarget::InvocationInfo (id)); }

            /** The title of the front alert once one shows, or empty. */
            static juce::String alertTitle (int timeoutMs = 5000)
            {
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
                    alert->exitModalState (result);
                    test::runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
                }
            }

            bool waitForSteps (size_t count, int timeoutMs = 20000)
            {
                return test::runMessagesUntil ([&] { return doc().getHistory().size() >= count; }, timeoutMs);
            }
        };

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
            const auto file = runSox (folder.file ("sine.wav"), { "-n", "-r", "44100", "-c", "1", folder.file ("sine.wav").getFullPathName(),
                                                                  "synth", "3", "sine", "440", "vol", "0.3" });
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
            if (click)
                for (int i = 0; i < 3; ++i)
                    buffer.setSample (0, 44100 + i, 0.95f);
            auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0);
            return std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
        }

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
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.getProblems().empty(); }, 10000));
        const auto& known = editor.analyser.getProblems();
        ASSERT_EQ (known.front().kind, Problem::click);
        EXPECT_LE (known.front().range.getStart(), 44100);

        const auto steps = e.doc().getHistory().size();
        ASSERT_TRUE (e.perform (Id::fixAllProblems));
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().name, "Fix All Problems");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "fix all problems");
        EXPECT_LT (std::abs (sampleAt (e.doc(), 44101)), 0.5f);
        EXPECT_FALSE (editor.processing);
    }

    TEST (DocumentProblems, NothingKnownRightAfterAnEditIsStillListening)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, false));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return editor.analyser.getCurrent() != nullptr; }, 10000));
        e.doc().insertSilence (0, 100);
        e.doc().setSelection ({});
        ASSERT_TRUE (editor.analyser.isBusy());
        int done = 0;
        editor.fixProblems (std::nullopt, [&] { ++done; });
        EXPECT_EQ (e.alertTitle(), "Still Listening");
        EXPECT_EQ (done, 1);
    }

    TEST (DocumentProblems, SibilanceNotFoundInASelectionIsFixedAnywayWithoutALine)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, false));
        const auto before = sampleAt (e.doc(), 100);
        e.doc().setSelection ({ 22050, 66150 });
        const auto steps = e.doc().getHistory().size();
        ASSERT_TRUE (e.perform (Id::fixSibilance));
        EXPECT_EQ (e.alertTitle(), "Nothing Found");
        e.answerAlert (1);      // Fix Anyway
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().name, "Fix Sibilance");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, juce::String());
        EXPECT_EQ (sampleAt (e.doc(), 100), before);        // outside the selection
        juce::ignoreUnused (editor);
    }

    TEST (DocumentProblems, TheContinuationRunsOnceOnEveryPath)
    {
        struct Case { const char* what; std::optional<Problem::Kind> kind; bool click; juce::Range<int64> selection; const char* alert; };
        const Case cases[] {
            { "nothing known, nothing selected", Problem::plosive, false, {}, "Nothing to Fix" },
            { "a known click fixed", std::nullopt, true, {}, "" },
            { "a click repair instead", Problem::click, false, { 1000, 1200 }, "" },
            { "damaged audio not found", Problem::damagedAudio, false, { 1000, 30000 }, "Nothing Found" },
            { "every kind not found", std::nullopt, false, { 1000, 30000 }, "Nothing to Fix" },
            { "plosive not found", Problem::plosive, false, { 1000, 30000 }, "Nothing Found" },
        };
        for (const auto& c : cases)
        {
            OperationsEditor e;
            auto& editor = e.open (sine (e.fixture.folder, c.click));
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.isBusy(); }, 10000)) << c.what;
            e.doc().setSelection (c.selection);
            int done = 0;
            editor.fixProblems (c.kind, [&] { ++done; });
            test::runMessagesUntil ([&] { return done > 0; }, 10000);
            if (juce::String (c.alert).isNotEmpty())
            {
                EXPECT_EQ (e.alertTitle(), c.alert) << c.what;
            }
            test::runMessagesUntil ([] { return false; }, 200);
            EXPECT_EQ (done, 1) << c.what;
        }
    }

    //==============================================================================
    TEST (DocumentMarkers, RenameDialogRunsItsLineAndRemembersTheChoices)
    {
        OperationsEditor e;
        auto& editor = e.open (std::make_unique<Document> (EditList::silence (1, 44100.0, 441000), MarkerList()));
        for (auto p : { 30000, 10000, 20000 })
            e.doc().addMarker (p, {});
        editor.renameMarkers();
        auto* alert = getFrontAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Rename Markers and Regions");
        EXPECT_EQ (alert->getTextEditorContents ("name"), "Take #");
        alert->getTextEditor ("name")->setText ("Take \"#00");
        alert->getComboBoxComponent ("what")->setSelectedItemIndex (1);
        test::savePicture (alert->createComponentSnapshot (alert->getLocalBounds()), "editor-rename-dialog.png");

        const auto steps = e.doc().getHistory().size();
        e.answerAlert (1);
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        std::vector<juce::String> names;
        for (auto& m : e.doc().getState()->markers.markers)
            names.push_back (m.name);
        EXPECT_EQ (names, (std::vector<juce::String> { "Take '01", "Take '02", "Take '03" }));
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "rename markers \"Take '#00\" from 1");
        EXPECT_EQ (e.context.getSettings().getIntValue ("renameWhat"), 1);
        EXPECT_EQ (e.context.getSettings().getValue ("renameName"), "Take '#00");

        editor.renameMarkers();     // Cancel remembers nothing
        ASSERT_NE (getFrontAlert(), nullptr);
        getFrontAlert()->getComboBoxComponent ("what")->setSelectedItemIndex (2);
        e.answerAlert (0);
        EXPECT_EQ (e.context.getSettings().getIntValue ("renameWhat"), 1);
    }

    //==============================================================================
    TEST (DocumentTracks, FilesBecomeConformedTracksAtTheCursorInOrder)
    {
        OperationsEditor e;
        auto& folder = e.fixture.folder;
        auto& editor = e.open (std::make_unique<Document> (EditList::silence (1, 48000.0, 96000), MarkerList()));
        const auto stereo = runSox (folder.file ("take 3.wav"), { "-n", "-r", "44100", "-c", "2", folder.file ("take 3.wav").getFullPathName(),
                                                                  "synth", "1", "sine", "440" });
        const auto six = runSox (folder.file ("six.wav"), { "-n", "-r", "48000", "-c", "6", folder.file ("six.wav").getFullPathName(),
                                                            "synth", "0.5", "sine", "440" });
        e.doc().setSelection ({ 4800, 4800 });
        editor.addTrackFromFile (stereo);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState()->tracks.size() == 1; }, 20000));
        const auto& track = e.doc().getState()->tracks.front();
        EXPECT_EQ (track.name, "take 3");
        EXPECT_EQ (track.audio.getNumChannels(), 2);
        EXPECT_EQ (track.audio.getSampleRate(), 48000.0);
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "add track from \"" + stereo.getFullPathName() + "\"");
        EXPECT_EQ (e.doc().getSelectedTracks(), std::set<int> { track.id });

        // Two files dropped on the headers: two tracks in the order of the drop; six
        // channels into a mono document fold to the document's channels.
        editor.showTrackHeadersHere (true);
        editor.resized();
        ASSERT_TRUE (editor.trackHeaders.isVisible());
        const auto inside = editor.trackHeaders.getBounds().getCentre();
        editor.filesDropped ({ six.getFullPathName(), stereo.getFullPathName() }, inside.x, inside.y);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.doc().getState()->tracks.size() == 3; }, 20000));
        const auto& tracks = e.doc().getState()->tracks;
        EXPECT_EQ (tracks[1].name, "six");
        EXPECT_EQ (tracks[1].audio.getNumChannels(), 1);
        EXPECT_EQ (tracks[2].name, "take 3");

        editor.addTrackFromFile (folder.file ("missing.wav"));
        EXPECT_EQ (e.alertTitle(), "Unable to Add \"missing.wav\"");
    }

    //==============================================================================
    TEST (DocumentWiring, CallbacksReachTheirOperations)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, true));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.getProblems().empty(); }, 10000));

        const auto steps = e.doc().getHistory().size();
        auto other = std::make_unique<Document> (EditList::silence (1, 44100.0, 441000), MarkerList());
        struct Case { const char* what; std::function<void()> fire; std::function<bool()> check; };
        const Case cases[] {
            { "Alt-click in the overview while another document plays does nothing",
              [&] { e.context.transport->play (*other, { 0, 441000 }, false, 0, {}); editor.overview.onClick (5000, false); },
              [&] { return e.context.transport->isPlaying() && e.context.transport->getDocument() == other.get(); } },
            { "a wheel over fitting headers changes nothing",
              [&] { e.context.transport->stop(); 
                    const auto now = juce::Time::getCurrentTime();
                    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                  &editor.trackHeaders, &editor.trackHeaders, now, {}, now, 1, false);
                    editor.trackHeaders.onWheel (event, juce::MouseWheelDetails { 0.0f, -1.0f, false, false, false });  },
              [&] { return editor.timeline.trackScroll == 0; } },
            { "fixing one problem from the lanes is Repair Click",
              [&] { editor.annotationLanes.onFixProblem (editor.analyser.getProblems().front()); e.waitForSteps (steps + 1); },
              [&] { return e.doc().getHistory().back().name == "Repair Click" && e.doc().getHistory().back().scriptLine.isEmpty(); } },
            { "Transcribe without a speech model says so",
              [&] { editor.inspector.onTranscribe(); },
              [&] { return OperationsEditor::alertTitle() == "Unable to Transcribe"; } },
            { "the offline assistant runs typed script lines",
              [&] { OperationsEditor::answerAlert (0); editor.inspector.onAskRequest ("marker at 0:01"); e.waitForSteps (steps + 2); },
              [&] { return e.doc().getState()->markers.markers.size() == 1; } },
        };
        for (const auto& c : cases)
        {
            c.fire();
            EXPECT_TRUE (c.check()) << c.what;
        }
        e.context.transport->stop();
    }
}

#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/ContextFixture.h"
#include "editor/ScriptEnvironment.h"
#include "processing/PerpetualLooper.h"
#include "processing/VoiceoverDucking.h"
#include "script/Script.h"
#include "audio/Transport.h"
#include "document/Workspace.h"
#include "ui/dialogs/Alerts.h"
#include "ui/dialogs/ProcessDialog.h"
#include "DisplaySupport.h"
#include "EditorFixture.h"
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
                while (auto* dialog = ProcessDialog::getFront())
                {
                    dialog->pressCancel();
                    test::runMessagesUntil ([dialog] { return ProcessDialog::getFront() != dialog; }, 2000);
                }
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

        ProcessDialog* frontDialog()
        {
            test::runMessagesUntil ([] { return ProcessDialog::getFront() != nullptr; }, 3000);
            return ProcessDialog::getFront();
        }

        void savePictureOf (ProcessDialog& dialog, const char* name)
        {
            auto* window = dialog.getTopLevelComponent();
            test::savePicture (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f), name);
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

namespace varn
{
    namespace
    {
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
        e.context.processSettings["MKTP"].set ("bpm", 120.0);
        e.doc().setTempo (98.0, 4, 0);
        editor.markersFromTempo();
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ ((double) dialog->getValues()["bpm"], 98.0);
        const auto steps = e.doc().getHistory().size();
        dialog->pressOK();
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "markers every 1 beat at 98 bpm");
        EXPECT_EQ ((double) e.context.processSettings["MKTP"]["bpm"], 98.0);

        editor.nudgeMarkers();
        dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ ((double) dialog->getValues()["by"], 10.0);
    }

    //==============================================================================
    TEST (DocumentLooper, RefusesALoopTooNearTheStartAndRunsFromTheAutomaticRange)
    {
        OperationsEditor e;
        auto& editor = e.open (sine (e.fixture.folder, false));
        EXPECT_EQ (PerpetualLooper::getLeadIn (44100.0), 4836);

        e.doc().setLoop (Loop { { 4835, 4835 + 44100 }, Loop::forward }, "Loop");
        editor.perpetualLooper();
        ASSERT_EQ (e.alertTitle(), "Unable to Run the Perpetual Looper");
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
        ASSERT_EQ (editor.getLooperRange(), juce::Range<int64> (0, std::min<int64> (length, 4836 + 44100 + 1024 + 110250)));
        editor.perpetualLooper();
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        savePictureOf (*dialog, "editor-looper-dialog.png");
        const auto steps = e.doc().getHistory().size();
        dialog->pressOK();
        EXPECT_EQ (e.doc().getSelection(), juce::Range<int64> (0, length));
        ASSERT_TRUE (e.waitForSteps (steps + 1, 60000));
        EXPECT_EQ (e.doc().getHistory().size(), steps + 1);
    }

    //==============================================================================
    TEST (DocumentFinding, ThresholdShowsTheLiveFindAndAddsItsMarkersAsOneStep)
    {
        OperationsEditor e;
        auto& folder = e.fixture.folder;
        const auto file = runSox (folder.file ("bursts.wav"), { "-n", "-r", "44100", folder.file ("bursts.wav").getFullPathName(),
                                                                "synth", "0.2", "sine", "1000", "pad", "0", "0.8", "repeat", "2" });
        juce::String error;
        auto& editor = e.open (e.context.audioFileIO.open (file, e.context.scratch, {}, error));

        editor.findSounds (false);
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        auto values = dialog->getValues();
        values.set ("level", -24.0);
        dialog->setValues (values);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return dialog->getLiveText() == "3 sounds found"; }, 10000)) << dialog->getLiveText();
        ASSERT_EQ (editor.waveform.getFound().size(), 3u);
        EXPECT_TRUE (editor.waveform.isFoundStartsOnly());
        savePictureOf (*dialog, "editor-threshold-dialog.png");
        test::savePicture (editor.createComponentSnapshot (editor.getLocalBounds()), "editor-threshold-live-marks.png");

        values.set ("kind", 1);         // regions: shaded ranges
        dialog->setValues (values);
        EXPECT_FALSE (editor.waveform.isFoundStartsOnly());
        values.set ("level", 0.0);
        dialog->setValues (values);
        EXPECT_EQ (dialog->getLiveText(), "No sounds found");
        values.set ("level", -24.0);
        values.set ("kind", 0);
        dialog->setValues (values);

        const auto steps = e.doc().getHistory().size();
        dialog->pressOK();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return editor.waveform.getFound().empty(); }, 2000));
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().name, "Threshold");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "threshold markers above -24 dB, gap 200 ms");
        EXPECT_EQ (e.doc().getState()->markers.markers.size(), 3u);

        editor.findSounds (false);      // the confirmed level comes back; 0 dB finds nothing
        dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ ((double) dialog->getValues()["level"], -24.0);
        values.set ("level", 0.0);
        dialog->setValues (values);
        dialog->pressOK();
        EXPECT_EQ (e.alertTitle(), "No Sounds Found");
        e.answerAlert (0);

        editor.findSounds (false);      // Cancel clears the marks and adds nothing
        dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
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
        for (int i = 0; i < 44100; ++i)
            buffer.setSample (1, i, 0.5f * (float) std::sin (0.06 * i));
        auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0);
        auto& editor = e.open (std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList()));

        EXPECT_EQ (editor.duckLine (0, ~1, Script::getCommandForm ("voiceover ducking").info.getDefaultParams()),
                   "duck track 1 under channel 2 depth -18 dB");

        editor.duckUnder (0, ~1, "Right");
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getTitle(), "Duck Under Right");
        EXPECT_EQ (dialog->getField ("result"), nullptr);
        const auto steps = e.doc().getHistory().size();
        dialog->pressOK();
        ASSERT_TRUE (e.waitForSteps (steps + 1));
        EXPECT_EQ (e.doc().getHistory().back().name, "Duck Under Right");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "duck track 1 under channel 2 depth -18 dB");
        const auto* first = e.doc().getState()->automation.find (0, volumeParam);
        ASSERT_NE (first, nullptr);
        const auto lowest = [] (const Envelope& env)
        {
            auto low = 0.0f;
            for (auto& p : env.points)
                low = std::min (low, p.value);
            return low;
        };
        EXPECT_NEAR (lowest (*first), -18.0f, 0.01f);

        editor.duckUnder (0, ~1, "Right");
        dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        dialog->pressOK();
        ASSERT_TRUE (e.waitForSteps (steps + 2));
        EXPECT_NEAR (lowest (*e.doc().getState()->automation.find (0, volumeParam)), -36.0f, 0.01f);   // both duckings
    }

    //==============================================================================
    namespace
    {
        /** Four stereo seconds: the second channel holds a tone in its first second only. */
        std::unique_ptr<Document> speakingSecondChannel (int64 length = 44100 * 4)
        {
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
        struct Case
        {
            const char* what;
            std::function<std::unique_ptr<Document> (const test::TempFolder&)> make;
            std::function<void (DocumentEditor&, AppContext&, const test::TempFolder&)> command;
            const char* lineStart;
        };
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
                  ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.analyser.getProblems().empty(); }, 10000));
                  editor.perform (juce::ApplicationCommandTarget::InvocationInfo (Id::fixAllProblems));
              }, "fix all problems" },
            { "silence damaged audio",
              [] (auto& folder)
              {
                  auto doc = sine (folder, false);
                  auto state = *doc->getState();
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
              [pressOK] (DocumentEditor& editor, AppContext&, auto&) { editor.duckUnder (0, ~1, "Right"); pressOK(); },
              "duck track 1 under channel 2" },
            { "voiceover ducking", [] (auto&) { return speakingSecondChannel(); },
              [pressOK] (DocumentEditor& editor, AppContext& context, auto&)
              {
                  context.clipboard.audio = speakingSecondChannel()->getState()->audio.extract ({ 0, 88200 });
                  editor.getDocument().setSelection ({ 22050, 22050 });
                  editor.voiceoverDucking();
                  pressOK();
              }, "voiceover ducking" },
            { "add track from a file", [] (auto&) { return std::make_unique<Document> (EditList::silence (1, 48000.0, 96000), MarkerList()); },
              [] (DocumentEditor& editor, AppContext&, const test::TempFolder& folder)
              {
                  const auto file = runSox (folder.file ("take 3.wav"), { "-n", "-r", "44100", "-c", "2", folder.file ("take 3.wav").getFullPathName(),
                                                                          "synth", "1", "sine", "440" });
                  editor.getDocument().setSelection ({ 4800, 4800 });
                  editor.addTrackFromFile (file);
              }, "add track from \"" },
        };

        for (const auto& c : cases)
        {
            OperationsEditor e;
            auto& editor = e.open (c.make (e.fixture.folder));
            const auto steps = e.doc().getHistory().size();
            const auto before = e.doc().getState();
            c.command (editor, e.context, e.fixture.folder);
            const auto selection = e.doc().getSelection();
            ASSERT_TRUE (e.waitForSteps (steps + 1)) << c.what;
            const auto line = e.doc().getHistory().back().scriptLine;
            EXPECT_TRUE (line.startsWith (c.lineStart)) << c.what << ": " << line;

            // The line again, on a fresh copy of the document as it was.
            Document fresh { DocumentState (*before) };
            fresh.setSelection (selection);
            auto clipboard = e.context.clipboard;
            juce::String error;
            const auto step = Script::parseLine (line, e.context.processRegistry, error);
            ASSERT_TRUE (step.has_value()) << c.what << ": " << error;
            ASSERT_TRUE (makeScriptRunner (e.context, clipboard).run (fresh, *step, {}, error)) << c.what << ": " << error;
            ASSERT_EQ (fresh.getHistory().size(), 1u) << c.what;
            EXPECT_EQ (fresh.getHistory().back().scriptLine, line) << c.what;

            const auto& edited = *e.doc().getState();
            const auto& rerun = *fresh.getState();
            EXPECT_TRUE (test::sameSamples (edited.audio, rerun.audio)) << c.what;
            ASSERT_EQ (edited.tracks.size(), rerun.tracks.size()) << c.what;
            for (size_t i = 0; i < edited.tracks.size(); ++i)
            {
                EXPECT_EQ (edited.tracks[i].name, rerun.tracks[i].name) << c.what;
                EXPECT_TRUE (test::sameSamples (edited.tracks[i].audio, rerun.tracks[i].audio)) << c.what;
            }
            EXPECT_TRUE (edited.automation == rerun.automation) << c.what;
            EXPECT_FALSE (test::sameSamples (edited.audio, before->audio) && edited.tracks == before->tracks
                          && edited.automation == before->automation) << c.what << ": the command changed nothing";
        }
    }

    TEST (DocumentDucking, ATenMinuteVoiceoverShowsProgressAndCancelLeavesTheDocument)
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
        const auto& voice = voiceover->getState()->audio;
        ASSERT_EQ (voice.getLength(), 44100LL * 600);
        ASSERT_FALSE (VoiceoverDucking::findSpeech (voice.extract ({ 0, 44100 * 20 }), 1.0, {}).empty());   // it speaks

        auto& editor = e.open (std::make_unique<Document> (EditList::silence (1, 44100.0, 44100LL * 610), MarkerList()));
        e.context.clipboard.audio = voice;
        const auto before = e.doc().getState();
        const auto steps = e.doc().getHistory().size();
        editor.voiceoverDucking();
        auto* dialog = frontDialog();
        ASSERT_NE (dialog, nullptr);
        // Mixed into the audio: ten minutes of the mix are written, which takes well over the
        // moment after which the progress window shows (on a track only the speech is found,
        // a fraction of a second).
        auto values = dialog->getValues();
        values.set ("result", 1);
        dialog->setValues (values);
        dialog->pressOK();

        juce::Component::SafePointer<juce::DialogWindow> window;
        test::runMessagesUntil ([&]
        {
            window = test::findDialogWindow ("Voiceover Ducking...");
            return window != nullptr && window->isShowing();
        }, 10000);
        ASSERT_NE (window, nullptr) << "the ducking finished before its progress window showed";
        // No messages run between here and the cancel: the job's end is delivered as a
        // message, so the window cannot go meanwhile, and a cancel the job has not seen
        // still keeps its result.
        test::savePicture (window->createComponentSnapshot (window->getLocalBounds()), "editor-voiceover-progress.png");

        auto* cancel = test::findButton (*window, "Cancel");
        ASSERT_NE (cancel, nullptr);
        const juce::Component::SafePointer<juce::Component> watched (window.getComponent());
        ASSERT_TRUE (cancel->onClick != nullptr);
        cancel->onClick();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return watched == nullptr || ! watched->isShowing(); }, 20000));
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_EQ (e.doc().getState(), before);
        EXPECT_EQ (e.doc().getHistory().size(), steps);
        EXPECT_EQ (getFrontAlert(), nullptr);       // a cancel says nothing
        juce::ignoreUnused (editor);
    }
}

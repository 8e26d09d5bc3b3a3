/*
 * Runs the editor's processes, previews, repairs, conversions, track commands and script forms,
 * and checks what they leave behind in audio, history steps, dialogs and alerts. A test builds a
 * ProcessEditor, opens a document made in memory or by sox, starts an operation and runs the
 * message loop until the editor's `processing` flag clears. Jobs render on another thread, so two
 * test processes and a gated workspace hold them at a known point while the test cancels, edits or
 * asks again. Two rules recur: a run over several targets commits as one history step, and a
 * result is dropped when the document changed while it was being made.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/ContextFixture.h"
#include "audio/Transport.h"
#include "document/Diagnostics.h"
#include "document/Workspace.h"
#include "operations/RepairChanges.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "controls/effects/BuiltInEditors.h"
#include "controls/plugins/PluginProcessWindow.h"
#include "processing/ProcessRegistry.h"
#include "processing/Resampler.h"
#include "script/Script.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/FormComponent.h"
#include "controls/dialogs/ProcessDialog.h"
#include "DisplaySupport.h"
#include "WindowSearch.h"
#include "EditorFixture.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varn
{
    namespace
    {
        namespace Id = CommandIds;
        using int64 = juce::int64;

        using test::makeDocument;
        using test::samplesOf;

        /** An editor on the offline device with the waits of a process run. */
        struct ProcessEditor : test::EditorFixture
        {
            ProcessEditor()             { test::prepareDisplay(); }
            // Runs before the base fixture is destroyed, so dialogs and alerts close while the
            // context still exists, also when a failed ASSERT leaves a test early.
            ~ProcessEditor()            { closeWindows(); }

            // runProcess takes a position in the registry, so the tests look it up by id instead
            // of relying on the order of registration.
            int indexOf (const char* id) const { return context.processRegistry.indexOf (id); }

            /** Waits for the run that is under way (or about to start) to commit or end. */
            void waitForRun()
            {
                // A run asked for by a dialog's OK may not have begun yet. Looking at `processing`
                // at once could find it still false and take the run for finished.
                test::runMessagesUntil ([] { return false; }, 50);
                // After a timeout this ASSERT leaves waitForRun alone; the calling test goes on
                // with the failure recorded.
                ASSERT_TRUE (test::runMessagesUntil ([this] { return ! editor->processing; }, 60000));
                // Lets messages posted at the end of the run, such as those that bring up an
                // alert, be handled before the caller looks.
                test::runMessagesUntil ([] { return false; }, 50);
            }

            ProcessSettingsComponent* waitForDialog()
            {
                // The result of the wait is not used: after 3 s without a dialog the caller gets
                // null and has to assert on it. With a dialog already in front this returns it, so
                // a second call is cheap.
                test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() != nullptr; }, 3000);
                return ProcessSettingsComponent::getFront();
            }

            juce::AlertWindow* waitForAlert()   { return findAlert(); }

            static void closeWindows()
            {
                closeAlerts();
                // Dialogs can be stacked, so this goes on until none is in front. The wait after
                // Cancel gives the dialog up to 2 s to go; without it the loop would press Cancel
                // again on one that is already closing.
                while (auto* dialog = ProcessSettingsComponent::getFront())
                {
                    dialog->pressCancel();
                    test::runMessagesUntil ([dialog] { return ProcessSettingsComponent::getFront() != dialog; }, 2000);
                }
            }
        };

        // Peaks at 0.5, so a halved result should peak at 0.25. At 44100 Hz the step of 0.0627
        // radians is about 440 Hz on channel 0 and twice that on channel 1, so swapped channels
        // would be noticed.
        float sine (int channel, int i) { return 0.5f * std::sin ((float) i * 0.0627f * (float) (channel + 1)); }

        /** Memory audio whose reads wait while the gate is shut, so a test can hold a background
            render at its first read for as long as it needs. */
        class GatedWorkspace final : public Workspace
        {
        public:
            // Base classes are initialised before members, so `a` still holds its audio when the
            // channel count, rate and length are read, and is moved from afterwards.
            explicit GatedWorkspace (std::shared_ptr<MemoryWorkspace> a)
                : Workspace (a->getNumChannels(), a->getSampleRate(), a->getLength()), audio (std::move (a)) {}

            juce::String getDescription() const override { return "gated memory"; }
            void readInRange (float* const* dest, int64 start, int numFrames) const override
            {
                // The wait ends after 10 s at the latest and the read then goes ahead, so a gate
                // left shut slows a test down but can't hang it.
                open.wait (10000);
                audio->readInRange (dest, start, numFrames);
            }

            // Stops reads that begin from now on; a read already past its wait carries on.
            void shut()     { open.reset(); }
            void release()  { open.signal(); }

        private:
            std::shared_ptr<MemoryWorkspace> audio;
            // Manual reset: one signal lets all readers through until reset() is called. The event
            // begins unsignalled, so a new workspace is shut and needs release() before its first
            // read.
            mutable juce::WaitableEvent open { true };
        };

        // Compares exactly, without a tolerance, because it is used for audio that must not have
        // been touched. Buffers of different lengths are unequal; the caller must pass channels
        // that exist.
        bool sameChannel (const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb)
        {
            if (a.getNumSamples() != b.getNumSamples())
                return false;
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ca, i) != b.getSample (cb, i))
                    return false;
            return true;
        }

        // Runs sox with the given arguments and returns the file it wrote. `arguments` is a copy,
        // so the program name and the real path can be put in without changing the caller's list.
        juce::File sox (const test::TempFolder& folder, const char* name, juce::StringArray arguments)
        {
            const auto file = folder.file (name);
            arguments.insert (0, "sox");
            // Replaces OUT anywhere inside an argument, so no other argument may contain those
            // capitals. For example { "-n", "OUT" } becomes sox, -n and the full path of the file.
            for (auto& a : arguments)
                a = a.replace ("OUT", file.getFullPathName());
            juce::ChildProcess process;
            EXPECT_TRUE (process.start (arguments));
            process.waitForProcessToFinish (30000);
            EXPECT_TRUE (file.existsAsFile()) << arguments.joinIntoString (" ");
            return file;
        }

        /** Renders nothing in particular; on its second render it waits for Cancel. */
        class WaitsOnSecond final : public BlockProcess
        {
        public:
            // The counter belongs to the test, which reads it afterwards and can preset it. It has
            // to outlive the run, as the process keeps a reference.
            explicit WaitsOnSecond (std::atomic<int>& count) : calls (count) {}
            const ProcessInfo& getInfo() const override { return info; }
            bool render (const EditList& source, const juce::NamedValueSet& params, WorkspaceWriter& writer,
                         const ProgressCallback& progress) override
            {
                // One instance renders the targets in turn, so the count goes up once per target.
                // A test that presets the counter to 2 or more never meets this branch.
                if (++calls == 2)
                {
                    // progress() returns false once the run is cancelled. Until then the job stays
                    // here, which gives the test time to find the window and press its button.
                    while (progress (0.5))
                        juce::Thread::sleep (5);
                    return false;
                }
                return BlockProcess::render (source, params, writer, progress);
            }
            // Half the level is about -6 dB, which agrees with the script line the tests pass in.
            void processBlock (juce::AudioBuffer<float>& block, int, int64) override { block.applyGain (0.5f); }

        private:
            std::atomic<int>& calls;
            // The progress window shows this title with its dots, while the history step is named
            // without them.
            ProcessInfo info = ProcessInfo::builtIn ("WAIT", "Slow Gain...", "Test");
        };

        /** Halves the level once `go` is set; until then it keeps the job running. */
        class WaitsForGo final : public BlockProcess
        {
        public:
            // The flag is atomic because the test sets it on its own thread while render polls it
            // on the job's.
            explicit WaitsForGo (std::atomic<bool>& flag) : go (flag) {}
            const ProcessInfo& getInfo() const override { return info; }
            bool render (const EditList& source, const juce::NamedValueSet& params, WorkspaceWriter& writer,
                         const ProgressCallback& progress) override
            {
                // Polls every 2 ms and still reports progress, so a cancel ends the job even if
                // `go` is never set.
                while (! go)
                    if (! progress (0.1))
                        return false;
                    else
                        juce::Thread::sleep (2);
                return BlockProcess::render (source, params, writer, progress);
            }
            void processBlock (juce::AudioBuffer<float>& block, int, int64) override { block.applyGain (0.5f); }

        private:
            std::atomic<bool>& go;
            ProcessInfo info = ProcessInfo::builtIn ("WAIT", "Slow Gain...", "Test");
        };

        /** An alert's message, as its accessible label holds it after the title. */
        juce::String messageOf (juce::AlertWindow& alert)
        {
            // Takes the first label and cuts off the title: for an alert named "Find Peak", "Find
            // Peak. The level..." gives "The level...". A label without that prefix gives an empty
            // string, as does an alert without a label.
            for (auto* child : alert.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    return label->getText().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
            return {};
        }

        void savePicture (juce::Component& component, const char* name)
        {
            test::savePicture (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f), name);
        }
    }

    //==============================================================================
    TEST (DocumentProcesses, NormalizeRunsOverItsTargetsAsOneStep)
    {
        ProcessEditor e;
        // -6 dB leaves the peak near 0.5, so normalizing has to about double it to reach 1.0.
        const auto file = sox (e.fixture.folder, "sine.wav", { "-n", "-r", "44100", "-b", "16", "-c", "2", "OUT",
                                                              "synth", "10", "sine", "1000", "vol", "-6dB" });
        e.open (e.openFile (file));
        const auto original = samplesOf (e.doc().getState()->audio);

        e.editor->tools.runProcess (e.indexOf ("NORM"));
        auto* dialog = e.waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getTitle(), "Normalize");
        dialog->pressOK();
        e.waitForRun();

        const auto normalized = samplesOf (e.doc().getState()->audio);
        EXPECT_NEAR (normalized.getMagnitude (0, normalized.getNumSamples()), 1.0f, 0.001f);
        ASSERT_FALSE (e.doc().getHistory().empty());
        EXPECT_EQ (e.doc().getHistory().back().name, "Normalize");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "normalize to 0 dB");
        // Both channels were processed, yet there is one step to undo.
        EXPECT_EQ (e.doc().getHistory().size(), 1u);

        // Channel 1 alone: channel 0 keeps every sample.
        e.doc().undo();
        // The undo has put the original level back, so both runs start from the same audio.
        // Channel 1 must reach full scale this time while channel 0 matches the original sample
        // for sample.
        e.doc().setSelectedChannels ({ 1 }, 0);
        e.editor->tools.runProcess (e.indexOf ("NORM"));
        ASSERT_NE (e.waitForDialog(), nullptr);
        e.waitForDialog()->pressOK();
        e.waitForRun();
        const auto one = samplesOf (e.doc().getState()->audio);
        EXPECT_TRUE (sameChannel (one, 0, original, 0));
        EXPECT_NEAR (one.getMagnitude (1, 0, one.getNumSamples()), 1.0f, 0.001f);

        // A process that changes the length refuses some channels before it starts.
        const auto before = e.doc().getState();
        std::shared_ptr<AudioProcess> stretch (e.context.processRegistry.create ("PTDR"));
        e.editor->tools.runProcessInstance (stretch, stretch->getInfo().getDefaultParams(), {}, {}, {});
        // The refusal comes before a job is started, so the flag can be checked straight away
        // without waiting. Channel 1 is still the sole selected channel here.
        EXPECT_FALSE (e.editor->processing);
        auto* alert = e.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Complete Change Pitch and Duration");
        EXPECT_EQ (messageOf (*alert), "Change Pitch and Duration changes the length of the audio, so it has to process every "
                                        "channel. Click a selected channel's header to select all of them.");
        ProcessEditor::closeWindows();
        // Compares the state objects themselves, not their contents: the same object means that
        // nothing was committed at all.
        EXPECT_EQ (e.doc().getState(), before);
    }

    TEST (DocumentProcesses, CancelOnTheSecondOfThreeTargetsCommitsNothing)
    {
        ProcessEditor e;
        e.open (makeDocument (1, 44100, 44100.0, sine));
        const auto a = e.doc().addTrack ("A", EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (juce::AudioBuffer<float> (1, 44100), 44100.0)), false);
        const auto b = e.doc().addTrack ("B", EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (juce::AudioBuffer<float> (1, 44100), 44100.0)), false);
        e.doc().addTrack ("C", EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (juce::AudioBuffer<float> (1, 44100), 44100.0)), false);
        e.doc().setSelectedTracks ({ 0, a, b });   // all four would be no choice at all
        const auto before = e.doc().getState();

        std::atomic<int> calls { 0 };
        // One call runs over the main audio, A and B, one after the other, with the same process
        // instance.
        e.editor->tools.runProcessInstance (std::make_shared<WaitsOnSecond> (calls), {}, {}, "gain -6 dB", {});
        juce::TopLevelWindow* window = nullptr;
        EXPECT_TRUE (e.editor->processing);
        // The window is stored from inside the condition, so the pointer found by the last check
        // is the one used below.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (window = test::findTopLevelWindow ("Slow Gain...")) != nullptr; }, 5000));
        auto* cancel = test::findButton (*window, "Cancel");
        ASSERT_NE (cancel, nullptr);
        // The click is delivered through the message loop, which waitForRun() runs.
        cancel->triggerClick();
        e.waitForRun();

        // The first target finished, the second was held until the cancel and the third never
        // began. The finished result of the first must be thrown away too.
        EXPECT_EQ (calls.load(), 2);
        EXPECT_EQ (e.doc().getState(), before);
        EXPECT_EQ (getFrontAlert(), nullptr);

        // Without a cancel the three targets commit as one step.
        calls = 5;
        // The counter now starts at 5, so the three renders count 6, 7 and 8 and none of them
        // waits.
        e.editor->tools.runProcessInstance (std::make_shared<WaitsOnSecond> (calls), {}, {}, "gain -6 dB", {});
        e.waitForRun();
        // Three steps come from adding the tracks and one from the run. A commit for each target
        // would have made 6.
        ASSERT_EQ (e.doc().getHistory().size(), 4u);
        EXPECT_EQ (e.doc().getHistory().back().name, "Slow Gain");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "gain -6 dB");
        EXPECT_NEAR (samplesOf (e.doc().getState()->audio).getMagnitude (0, 44100), 0.25f, 0.001f);
    }

    TEST (DocumentProcesses, AResultRenderedBeforeAnEditIsDroppedWithAMessage)
    {
        ProcessEditor e;
        e.open (makeDocument (1, 44100, 44100.0, sine));
        const auto original = samplesOf (e.doc().getState()->audio);

        // An edit lands while the job runs, before its progress window takes the input.
        std::atomic<bool> go { false };
        e.editor->tools.runProcessInstance (std::make_shared<WaitsForGo> (go), {}, {}, "gain -6 dB", {});
        ASSERT_TRUE (e.editor->processing);
        // Adds a marker to a copy of the state and commits that. The audio stays as it was, so
        // this shows that a change to the markers alone is enough to make the result stale.
        auto edited = *e.doc().getState();
        edited.markers.addMarker (100, "during", true);
        e.doc().perform ("Add Marker", edited, {});
        const auto afterEdit = e.doc().getState();
        // Set after the edit has landed, so the render can't finish first, however the threads are
        // scheduled.
        go = true;
        e.waitForRun();

        EXPECT_EQ (e.doc().getState(), afterEdit) << "the edit stays; the stale result is not committed";
        // The marker's step is the whole history: the dropped result leaves no step behind, not
        // even an undone one.
        ASSERT_EQ (e.doc().getHistory().size(), 1u);
        EXPECT_EQ (e.doc().getHistory().back().name, "Add Marker");
        EXPECT_TRUE (sameChannel (samplesOf (e.doc().getState()->audio), 0, original, 0));
        auto* alert = e.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Complete Slow Gain");
        EXPECT_EQ (messageOf (*alert), "The document changed while it was being processed, so the result was not applied.");
        e.closeAlerts();

        // With nothing changed meanwhile the same job commits.
        go = true;
        // `go` is already true, so the render starts without waiting and no edit comes between.
        e.editor->tools.runProcessInstance (std::make_shared<WaitsForGo> (go), {}, {}, "gain -6 dB", {});
        e.waitForRun();
        ASSERT_EQ (e.doc().getHistory().size(), 2u);
        EXPECT_EQ (e.doc().getHistory().back().name, "Slow Gain");
        EXPECT_NEAR (samplesOf (e.doc().getState()->audio).getMagnitude (0, 44100), 0.25f, 0.001f);
    }

    TEST (DocumentProcesses, ChangePitchAndDurationFitsALengthAndBakesTheTransport)
    {
        ProcessEditor e;
        test::TempFolder logs;
        // Writes the log to a folder of this test's own, so its lines can be read back at the end.
        Diagnostics::start (logs.get(), "test", "0");
        e.open (makeDocument (1, 44100, 44100.0, sine));
        e.doc().setSelection ({ 0, 1000 });
        // With samples as the unit, the numbers typed into the length form below are sample
        // counts.
        e.context.setTimeUnit (TimeUnit::samples);
        ASSERT_NE (e.context.transport, nullptr);
        // The dialog offers this speed as its "Use 150%" action, and the run later makes it part
        // of the audio.
        e.context.transport->setSpeed (1.5, 0.0);

        e.editor->tools.runProcess (e.indexOf ("PTDR"));
        auto* dialog = e.waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getSetActionText(), "Use 150%");
        EXPECT_EQ (dialog->getAskActionText(), "A Length...");
        if (auto* window = dialog->findParentComponentOfClass<juce::DialogWindow>())
            savePicture (*window, "process-dialog-pitch-duration.png");

        // Types a length into the form behind "A Length..." and waits for it to close. If no form
        // appears it returns, and the next check on the slider fails instead of the test crashing.
        const auto fit = [&] (const char* samples)
        {
            dialog->pressAskAction();
            test::runMessagesUntil ([] { return FormComponent::getFront() != nullptr; }, 3000);
            auto* form = FormComponent::getFront();
            if (form == nullptr)
                return;
            form->getField (0)->setText (samples);
            form->clickOK();
            test::runMessagesUntil ([form] { return FormComponent::getFront() != form; }, 3000);
        };
        // `dialog` is captured by reference, so after the second opening assigns a new one this
        // reads the new dialog's slider.
        const auto length = [&] { return dynamic_cast<juce::Slider*> (dialog->getEditor ("length"))->getValue(); };
        // The selection is 1000 samples long, so 250 is 25% and 4000 is 400%. The next one, 249,
        // would be 24.9% and is refused.
        fit ("250");
        EXPECT_NEAR (length(), 25.0, 1.0e-9);
        fit ("4000");
        EXPECT_NEAR (length(), 400.0, 1.0e-9);
        fit ("249");
        auto* alert = e.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Fit to That Length");
        alert->exitModalState (0);
        test::runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
        // A refused length leaves the slider at the last value that was accepted.
        EXPECT_NEAR (length(), 400.0, 1.0e-9);

        dialog->pressSetAction();
        // At 1.5 times the speed the audio lasts 1 / 1.5 of its length, which is 66.67%.
        EXPECT_NEAR (length(), 100.0 / 1.5, 0.01);
        e.doc().setSelection ({ 0, 44100 });
        dialog->pressOK();
        e.waitForRun();
        ASSERT_EQ (e.doc().getHistory().size(), 1u);
        EXPECT_EQ (e.doc().getHistory().back().name, "Change Pitch and Duration");
        // Once the speed is in the audio, the transport has to go back to normal or it would be
        // applied twice in playback. Undo and redo must move the transport along with the audio
        // for the same reason.
        EXPECT_EQ (e.context.transport->getSpeed(), 1.0);
        e.doc().undo();
        EXPECT_EQ (e.context.transport->getSpeed(), 1.5);
        e.doc().redo();
        EXPECT_EQ (e.context.transport->getSpeed(), 1.0);

        // The second opening starts from what OK confirmed.
        e.editor->tools.runProcess (e.indexOf ("PTDR"));
        dialog = e.waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_NEAR (length(), 100.0 / 1.5, 0.01);
        EXPECT_EQ (dialog->getSetActionText(), "") << "the transport plays normally now";
        ProcessEditor::closeWindows();

        Diagnostics::stop();
        // Read after Diagnostics::stop(). The texts below are the log's exact wording, so
        // rewording those messages breaks this test.
        const auto log = logs.file (Diagnostics::logFileName).loadFileAsString();
        EXPECT_TRUE (log.contains ("The transport's speed and pitch made the audio's (history 1): the transport normal"));
        EXPECT_TRUE (log.contains ("Undone: the transport's speed and pitch as they were (1.50, 0"));
        EXPECT_TRUE (log.contains ("Redone: the transport's speed and pitch normal"));
    }

    TEST (DocumentProcesses, PreviewsPlayTheFirstTenSecondsOfTheLatestValues)
    {
        ProcessEditor e;
        auto gated = std::make_shared<GatedWorkspace> (test::memory (1, 44100 * 30, 44100.0, sine));
        // The gate starts shut, so it is opened before the peaks are built; a read against it
        // would be held for up to 10 s.
        gated->release();
        gated->buildPeaks ({});
        e.open (std::make_unique<Document> (EditList::fromWorkspace (gated), MarkerList()));
        e.doc().setSelection ({ 0, 44100 * 30 });
        auto& flags = *e.editor->getJobFlags();

        // Ten requests while the first render is held at its first read: only the first (which
        // may see it is stale) and the last can render, however the machine schedules them.
        gated->shut();
        // The requests ask for -1 dB, -2 dB and so on down to -10 dB, so the level of the result
        // tells which of them was rendered.
        for (int i = 0; i < 10; ++i)
        {
            juce::NamedValueSet values;
            values.set ("gain", -1.0 - i);
            e.editor->tools.previewProcess ("GAIN", values);
        }
        gated->release();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.editor->previewDocument != nullptr; }, 20000));
        // Gives a render too many the time to finish and be counted before the upper limit is
        // checked.
        test::runMessagesUntil ([] { return false; }, 300);
        EXPECT_GE (flags.previewsRendered.load(), 1);
        EXPECT_LE (flags.previewsRendered.load(), 2);
        // Ten seconds at 44100 Hz, although the selection is 30 s long.
        EXPECT_EQ (e.editor->previewDocument->getState()->audio.getLength(), 441000);
        // 0.5 at -10 dB is about 0.158, the last request's level. The first request, at -1 dB,
        // would have given about 0.446.
        EXPECT_NEAR (samplesOf (e.editor->previewDocument->getState()->audio).getMagnitude (0, 441000),
                     0.5f * juce::Decibels::decibelsToGain (-10.0f), 0.001f);
        // The transport plays a separate document that holds the rendered preview, not the one
        // being edited.
        EXPECT_EQ (e.context.transport->getDocument(), e.editor->previewDocument.get());
        EXPECT_TRUE (e.doc().getHistory().empty()) << "a preview never edits the document";

        e.editor->tools.stopPreview();
        EXPECT_EQ (e.editor->previewDocument, nullptr);
        EXPECT_FALSE (e.context.transport->isPlaying());

        // With no device open yet, as before the first Play: the preview opens it and plays.
        e.context.deviceManager.closeAudioDevice();
        ASSERT_EQ (e.context.deviceManager.getCurrentAudioDevice(), nullptr);
        {
            juce::NamedValueSet values;
            values.set ("gain", -3.0);
            e.editor->tools.previewProcess ("GAIN", values);
        }
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.editor->previewDocument != nullptr; }, 20000));
        EXPECT_NE (e.context.deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (e.context.transport->isPlaying());
        e.editor->tools.stopPreview();

        // With only a cursor: from it for up to 10 s, or from 0 when it is at the end.
        struct Cursor { int64 at, length; };
        // A cursor at 26 s of 30 s leaves 4 s to play, 176400 samples. At 30 s nothing is left, so
        // the preview starts from 0 and gets the full 10 s, 441000 samples.
        for (const auto c : { Cursor { 44100 * 26, 44100 * 4 }, Cursor { 44100 * 30, 441000 } })
        {
            e.doc().setSelection ({ c.at, c.at });
            juce::NamedValueSet values;
            values.set ("gain", -3.0);
            e.editor->tools.previewProcess ("GAIN", values);
            ASSERT_TRUE (test::runMessagesUntil ([&] { return e.editor->previewDocument != nullptr; }, 20000));
            EXPECT_EQ (e.editor->previewDocument->getState()->audio.getLength(), c.length);
            // Clears previewDocument, so the wait in the next pass can't be satisfied by this
            // preview.
            e.editor->tools.stopPreview();
        }
    }

    TEST (DocumentProcesses, SampleRateConversionAndPeaks)
    {
        ProcessEditor e;
        e.open (makeDocument (2, 44100, 44100.0, sine));
        e.doc().addTrack ("T", EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (juce::AudioBuffer<float> (1, 44100), 44100.0)), false);

        e.editor->tools.changeSampleRate (true);
        auto* dialog = e.waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getTitle(), "Convert Sample Rate");
        // The parameter holds the position of a choice in the list, not a rate in hertz, so
        // reordering the choices changes this number.
        EXPECT_EQ ((int) dialog->getParams()["rate"], 7) << "48000 for a document that is not at 48 kHz";
        dialog->pressOK();
        e.waitForRun();
        const auto state = e.doc().getState();
        // Asks the resampler for the length instead of repeating its rounding here. The main audio
        // and the track must come out equally long, or they would no longer line up.
        const auto expected = Resampler::convertLength (44100, 44100.0, 48000.0);
        EXPECT_EQ (state->audio.getSampleRate(), 48000.0);
        EXPECT_EQ (state->audio.getLength(), expected);
        ASSERT_EQ (state->tracks.size(), 1u);
        EXPECT_EQ (state->tracks[0].audio.getLength(), expected);
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "convert sample rate to 48000");

        e.editor->tools.changeSampleRate (true);
        ASSERT_NE (e.waitForDialog(), nullptr);
        EXPECT_EQ ((int) e.waitForDialog()->getParams()["rate"], 7) << "the last confirmed value";
        ProcessEditor::closeWindows();

        // A stereo peak names its channel; silence reads -144 dBFS.
        e.open (makeDocument (2, 1000, 44100.0, [] (int c, int i) { return c == 1 && i == 600 ? -0.75f : 0.1f; }));
        // Sample 600 of channel 1 is -0.75 and the rest are 0.1, so the peak is found by magnitude
        // even though it is negative.
        e.editor->tools.findPeak();
        auto* alert = e.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Find Peak");
        // The value keeps its sign, while percent and decibels use the magnitude: 20 * log10
        // (0.75) is -2.50 dBFS.
        EXPECT_TRUE (messageOf (*alert).contains (", in " + e.doc().getState()->getChannelName (1) + ": -0.7500 (75.0% of full scale, -2.50 dBFS)."))
            << messageOf (*alert);
        EXPECT_TRUE (messageOf (*alert).contains ("The RMS level of the document is"));
        // The command also moves the cursor: the selection is now empty and sits on the peak.
        EXPECT_EQ (e.doc().getSelection(), Document::Range (600, 600));
        ProcessEditor::closeWindows();

        e.open (makeDocument (1, 1000, 44100.0, [] (int, int) { return 0.0f; }));
        e.doc().setSelection ({ 100, 200 });
        e.editor->tools.findPeak();
        alert = e.waitForAlert();
        ASSERT_NE (alert, nullptr);
        // Silence has no finite level in decibels, so the text shows a floor of -144 dBFS instead.
        EXPECT_TRUE (messageOf (*alert).contains ("-144.00 dBFS")) << messageOf (*alert);
        // With one channel there is nothing to tell apart, so the channel is left out.
        EXPECT_FALSE (messageOf (*alert).contains (", in "));
        EXPECT_TRUE (messageOf (*alert).contains ("The RMS level of the selection is"));
    }

    TEST (DocumentRepairs, TheSelectionsLengthChoosesTheRepair)
    {
        ProcessEditor e;
        e.open (makeDocument (2, 44100, 44100.0, sine));
        const auto original = samplesOf (e.doc().getState()->audio);

        e.doc().setSelection ({ 1000, 1441 });    // 10 ms: rebuilt as one click, no dialog
        e.editor->perform (juce::ApplicationCommandTarget::InvocationInfo (Id::repairClicks));
        // Checked straight after the command, before messages run, and again by the run that
        // follows without an OK being pressed.
        EXPECT_EQ (ProcessSettingsComponent::getFront(), nullptr);
        e.waitForRun();
        ASSERT_EQ (e.doc().getHistory().size(), 1u);
        EXPECT_EQ (e.doc().getHistory().back().name, "Repair Click");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "repair click");
        e.doc().undo();

        e.doc().setSelection ({ 1000, 5410 });    // 100 ms: the three tries, no dialog
        e.editor->perform (juce::ApplicationCommandTarget::InvocationInfo (Id::repairClicks));
        EXPECT_EQ (ProcessSettingsComponent::getFront(), nullptr);
        e.waitForRun();
        auto* alert = e.waitForAlert();
        ASSERT_NE (alert, nullptr);
        // Neither selection holds a click, as the audio is a plain sine. The 10 ms one was rebuilt
        // regardless; the 100 ms one is searched first, finds nothing and ends in this alert
        // without an edit.
        EXPECT_EQ (alert->getName(), "Unable to Repair Clicks");
        EXPECT_EQ (messageOf (*alert), "Varn didn't find a click in the selection. Select just the click (20 ms or less) to have it rebuilt as it is.");
        ProcessEditor::closeWindows();

        e.doc().setSelection ({ 0, 44100 });      // 1 s: the dialog
        e.editor->perform (juce::ApplicationCommandTarget::InvocationInfo (Id::repairClicks));
        auto* dialog = e.waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getTitle(), "Repair Clicks");
        ProcessEditor::closeWindows();

        // Alt-click at 0.5 samples a pixel with no click: the 96 samples around it, that channel only.
        e.doc().setSelection ({ 0, 0 });
        e.editor->tools.repairClickAt (20000, 1, 0.5);
        // The earlier repair was undone, so it doesn't count beside this step.
        ASSERT_EQ (e.doc().getHistory().size(), 1u);
        EXPECT_EQ (e.doc().getHistory().back().name, "Repair Click");
        const auto repaired = samplesOf (e.doc().getState()->audio);
        EXPECT_TRUE (sameChannel (repaired, 0, original, 0));
        for (int i = 0; i < 44100; ++i)
        {
            // 48 samples on either side of 20000 may change, from 19952 up to but not including
            // 20048. Outside that range channel 1 must be identical, not merely close.
            if (i < 19952 || i >= 20048)
            {
                ASSERT_EQ (repaired.getSample (1, i), original.getSample (1, i)) << i;
            }
        }
        e.doc().undo();

        // An edit while the patches are made refuses them, says so and keeps the edit.
        std::atomic<bool> release { false };
        // The patch would copy samples 100 to 200 over the first 100, a change that the comparison
        // below would notice. It is made from the snapshot handed to the job, not from the live
        // document.
        e.editor->runOperation (Operations::patchChange ("Repair Clicks", "repair clicks",
                                                         [&release] (const DocumentState& snapshot, const ProgressCallback&, juce::String&)
                                                             -> std::optional<std::vector<AudioPatch>>
                                                         {
                                                             // Ignores progress, so `release` is the one way out
                                                             // of this loop and the test must set it before it
                                                             // waits for the run.
                                                             while (! release)
                                                                 juce::Thread::sleep (5);
                                                             return std::vector<AudioPatch> { AudioPatch { { 0, 100 }, snapshot.audio.extract ({ 100, 200 }) } };
                                                         }));
        EXPECT_TRUE (e.editor->processing);
        e.doc().addMarker (10, "meanwhile");
        release = true;
        e.waitForRun();
        EXPECT_EQ (e.doc().getHistory().back().name != "Repair Clicks", true);
        EXPECT_EQ (e.doc().getState()->markers.markers.size(), 1u);
        // The last repair was undone above, so the original audio is the right reference again.
        EXPECT_TRUE (sameChannel (samplesOf (e.doc().getState()->audio), 1, original, 1));
        auto* refusal = e.waitForAlert();
        ASSERT_NE (refusal, nullptr);
        EXPECT_EQ (messageOf (*refusal), "The document changed while it was being processed, so the result was not applied.");
    }

    TEST (DocumentTracks, ChannelConversionsAndCombiningTracks)
    {
        ProcessEditor e;
        // The channels carry 440 Hz and 660 Hz, so taking the wrong one for the mono result can't
        // go unnoticed.
        const auto in = sox (e.fixture.folder, "in.wav", { "-n", "-r", "44100", "-b", "16", "-c", "2", "OUT",
                                                          "synth", "1", "sine", "440", "sine", "660", "vol", "-6dB" });
        // sox counts channels from 1, so "remix 2" keeps the right channel alone. This file is the
        // reference for the conversion.
        const auto right = sox (e.fixture.folder, "r.wav", { in.getFullPathName(), "OUT", "remix", "2" });
        e.open (e.openFile (in));

        e.editor->perform (juce::ApplicationCommandTarget::InvocationInfo (Id::convertToMono));
        auto* dialog = e.waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getTitle(), "Convert to Mono");
        juce::NamedValueSet rightChannel;
        // The dialog's value 2 is the right channel as well, which the comparison with sox's file
        // confirms.
        rightChannel.set ("source", 2);
        dialog->applyValues (rightChannel);
        dialog->pressOK();
        e.waitForRun();
        const auto reference = e.openFile (right);
        ASSERT_EQ (e.doc().getState()->audio.getNumChannels(), 1);
        // Picking one channel involves no mixing, so the samples must match exactly.
        EXPECT_TRUE (sameChannel (samplesOf (e.doc().getState()->audio), 0, samplesOf (reference->getState()->audio), 0));
        EXPECT_EQ (e.doc().getHistory().back().name, "Convert to Mono");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "");

        // An edit made while converting is kept and the conversion dropped.
        e.editor->tools.runChannelConversion (2, -1);
        // Added right after the conversion starts, with no message loop run in between, so the
        // document has changed before the result can be handled.
        e.doc().addMarker (5, "meanwhile");
        e.waitForRun();
        EXPECT_EQ (e.doc().getState()->audio.getNumChannels(), 1);
        e.editor->tools.runChannelConversion (2, -1);
        e.waitForRun();
        EXPECT_EQ (e.doc().getState()->audio.getNumChannels(), 2);
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "convert to stereo");

        // Combine: the muted track is neither mixed nor removed.
        e.open (makeDocument (1, 1000, 44100.0, [] (int, int) { return 0.25f; }));
        // A track at one constant level, so the expected mix is a plain sum that can be read off
        // at any sample.
        const auto track = [] (float level)
        {
            juce::AudioBuffer<float> buffer (1, 1000);
            for (int i = 0; i < 1000; ++i)
                buffer.setSample (0, i, level);
            return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0));
        };
        const auto heard = e.doc().addTrack ("Heard", track (0.125f), false);
        const auto muted = e.doc().addTrack ("Muted", track (0.5f), true);
        e.editor->perform (juce::ApplicationCommandTarget::InvocationInfo (Id::combineTracks));
        e.waitForRun();
        const auto state = e.doc().getState();
        EXPECT_EQ (state->findTrack (heard), nullptr);
        ASSERT_NE (state->findTrack (muted), nullptr);
        // 0.25 from the main audio and 0.125 from the heard track make 0.375. With the muted
        // track's 0.5 it would have been 0.875.
        EXPECT_NEAR (samplesOf (state->audio).getSample (0, 500), 0.375f, 1.0e-4f);
        EXPECT_EQ (e.doc().getHistory().back().name, "Combine Tracks");

        // Delete Track(s) never deletes the main audio.
        e.doc().setSelectedTracks ({ 0 });
        // Id 0 stands for the main audio, so the count of steps must stay the same when it is the
        // selection.
        const auto steps = e.doc().getHistory().size();
        e.editor->tools.deleteSelectedTracks();
        EXPECT_EQ (e.doc().getHistory().size(), steps);
        e.doc().setSelectedTracks ({ muted });
        e.editor->tools.deleteSelectedTracks();
        EXPECT_EQ (e.doc().getState()->findTrack (muted), nullptr);
        EXPECT_EQ (e.doc().getHistory().back().name, "Delete Track");
    }

    TEST (DocumentProcesses, ABuiltInPlugInOpensItsWindowAndAppliesOffline)
    {
        ProcessEditor e;
        installBuiltInEditors();
        e.open (makeDocument (2, 44100, 44100.0, sine));
        e.editor->tools.runProcess (e.indexOf ("EQUA"));
        EXPECT_EQ (ProcessSettingsComponent::getFront(), nullptr) << "the built-in EQ opens as a plug-in";
        // The cast gives null both when no window opened and when it is a window of another type,
        // so the assertion covers both.
        auto* window = dynamic_cast<PluginProcessWindow*> (e.editor->pluginWindow.get());
        ASSERT_NE (window, nullptr);
        // Gives the new window time to lay itself out and paint before its picture is taken.
        test::runMessagesUntil ([] { return false; }, 200);
        savePicture (*window, "plugin-process-brimtone.png");
        EXPECT_EQ (window->getPlugin()->getName(), "Brimtone-6");

        // Applies the plug-in to the document and closes the window. `window` must not be used
        // after this, as the editor lets go of it.
        window->finish (true);
        e.waitForRun();
        EXPECT_EQ (e.editor->pluginWindow, nullptr);
        ASSERT_EQ (e.doc().getHistory().size(), 1u);
        EXPECT_EQ (e.doc().getHistory().back().name, "Brimtone-6");
        EXPECT_EQ (e.doc().getHistory().back().scriptLine, "plug-in \"Brimtone-6\"");
        // A static shared by the whole test program, so it is cleared for the tests that run
        // afterwards.
        BuiltInPlugin::editorFactory = nullptr;
    }

    TEST (DocumentProcesses, TheCompressorComesBackWithTheSettingsLastApplied)
    {
        ProcessEditor e;
        installBuiltInEditors();
        e.open (makeDocument (2, 44100, 44100.0, sine));
        const auto compressor = e.indexOf ("COMP");

        e.editor->tools.runProcess (compressor);
        auto* window = dynamic_cast<PluginProcessWindow*> (e.editor->pluginWindow.get());
        ASSERT_NE (window, nullptr);
        auto* parameter = window->getPlugin()->getParameters()[0];
        ASSERT_NE (parameter, nullptr);
        const auto fresh = parameter->getValue();
        // Picks a value at least 0.3 away from the default: 0.3 becomes 0.8, and 0.7 becomes 0.2.
        const auto changed = fresh < 0.5f ? 0.8f : 0.2f;
        parameter->setValueNotifyingHost (changed);
        // Read back instead of using `changed`, since a parameter may round what it is given to a
        // step of its own.
        const auto applied = parameter->getValue();
        window->finish (true);
        e.waitForRun();

        e.editor->tools.runProcess (compressor);
        // The first window went when it was applied, so the pointer has to be fetched again.
        window = dynamic_cast<PluginProcessWindow*> (e.editor->pluginWindow.get());
        ASSERT_NE (window, nullptr);
        EXPECT_FLOAT_EQ (window->getPlugin()->getParameters()[0]->getValue(), applied);
        EXPECT_NE (applied, fresh);

        // Closed without Apply: nothing new is remembered.
        window->getPlugin()->getParameters()[0]->setValueNotifyingHost (fresh);
        window->finish (false);
        // Nothing is rendered after a close without Apply, so this waits for the window to go
        // instead of for a run.
        test::runMessagesUntil ([&] { return e.editor->pluginWindow == nullptr; }, 2000);
        e.editor->tools.runProcess (compressor);
        window = dynamic_cast<PluginProcessWindow*> (e.editor->pluginWindow.get());
        ASSERT_NE (window, nullptr);
        // The default was set in the window just dismissed. Finding `applied` again shows that
        // Apply is what stores the settings, not the closing of the window.
        EXPECT_FLOAT_EQ (window->getPlugin()->getParameters()[0]->getValue(), applied);
        window->finish (false);
        BuiltInPlugin::editorFactory = nullptr;
    }

    TEST (DocumentForms, EachFormCommandOpensItsFormAndRecordsTheLineItPrints)
    {
        ProcessEditor e;
        // A second of silence in the middle, for Strip Silence to take out.
        e.open (makeDocument (2, 132300, 44100.0, [] (int c, int i) { return i > 44100 && i < 88200 ? 0.0f : sine (c, i); }));
        // The commands below must each make an edit, so the document gets things for them to work
        // on: markers, a loop, and audio on the clipboard.
        e.doc().addMarker (1000, "A");
        e.doc().addMarker (30000, "B");
        e.doc().setLoop (Loop { { 22050, 66150 } }, "Loop");
        e.context.clipboard.audio = e.doc().getState()->audio.extract ({ 0, 4410 });

        struct Case { int command; const char* key; };
        // Pairs an application command with the key of its script form. Title, parameters and
        // printed line come from the form, so menu and script are held to the same definition.
        const Case cases[] {
            { Id::repairClicks, "repair clicks" }, { Id::convertSampleRate, "convert sample rate" },
            { Id::modifySampleRate, "modify sample rate" }, { Id::mix, "mix" }, { Id::crossfadeLoop, "crossfade loop" },
            { Id::stripSilence, "strip silence" }, { Id::markersFromTempo, "markers from tempo" },
            { Id::nudgeMarkers, "nudge markers" }, { Id::threshold, "threshold" }, { Id::autoDefineTracks, "define tracks" },
            { Id::voiceoverDucking, "voiceover ducking" },
        };
        for (const auto& c : cases)
        {
            const auto& form = Script::getCommandForm (c.key);
            const auto before = e.doc().getHistoryPosition();
            // Clears a selection that the command before may have left. For Repair Clicks the
            // length of the selection decides whether there is a dialog at all.
            e.doc().setSelection ({ 0, 0 });
            ASSERT_TRUE (e.editor->perform (juce::ApplicationCommandTarget::InvocationInfo (c.command))) << c.key;
            auto* dialog = e.waitForDialog();
            ASSERT_NE (dialog, nullptr) << c.key;
            EXPECT_EQ (dialog->getTitle(), form.info.title) << c.key;
            // Taken before OK, as the dialog is gone afterwards and the expected script line is
            // printed from these values.
            const auto values = dialog->getParams();
            // An equal count, together with finding each id below, means the dialog holds exactly
            // the form's parameters and no others.
            EXPECT_EQ (values.size(), (int) form.info.parameters.size()) << c.key;
            for (const auto& field : form.info.parameters)
                EXPECT_TRUE (values.contains (field.id)) << c.key << " " << field.id;

            dialog->pressOK();
            e.waitForRun();
            ProcessEditor::closeWindows();
            // OK also stores the values under the form's id, once per form.
            EXPECT_TRUE (e.context.processSettings.count (form.info.id) == 1) << c.key;
            const auto position = e.doc().getHistoryPosition();
            ASSERT_GT (position, before) << c.key << " made no edit";
            // The position counts the steps in effect, so the step just made is at position - 1:
            // after the fifth step that is index 4.
            EXPECT_EQ (e.doc().getHistory()[(size_t) position - 1].scriptLine, form.toLine (values)) << c.key;
            // Takes the edit back so that the next command meets the document with its markers,
            // loop and silence still in place.
            e.doc().undo();
        }
    }
}

/*
 * Runs a DocumentEditor's commands, clipboard and playback, and checks the resulting names,
 * enabling, history, samples and alerts. CommandsEditor hands command ids directly to the editor
 * and reads their state back through getCommandInfo. Copies from files, channel conversions,
 * bounces and script lines finish on the message loop, so tests wait for the history, the length
 * or the processing flag before they look. An hour of silent audio makes jobs slow enough to
 * cancel, and a controllable device type makes playback fail on demand. Alerts are recognised by
 * their titles and must be closed before the next one is looked for.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/ContextFixture.h"
#include "audio/Transport.h"
#include "document/TimeFormat.h"
#include "document/Workspace.h"
#include "plugins/InsertChain.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/FormComponent.h"
#include "controls/CommandIconButton.h"
#include "DisplaySupport.h"
#include "EditorFixture.h"
#include "Pictures.h"
#include "SilentProcessor.h"
#include "TestSupport.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace varn
{
    namespace
    {
        namespace Id = CommandIds;
        using int64 = juce::int64;

        using test::makeDocument;
        using test::memory;
        using test::samplesOf;
        using test::sameSamples;

        /** An editor on the offline device, with the command calls. */
        struct CommandsEditor : test::EditorFixture
        {
            bool perform (int id)
            {
                // Goes directly to the editor, not through the command manager. The result says
                // whether the editor handled the id, not whether the work succeeded.
                return editor->perform (juce::ApplicationCommandTarget::InvocationInfo (id));
            }

            std::pair<bool, juce::String> info (int id)
            {
                // The info starts with no flags and no name. An id the editor doesn't know
                // therefore reads as enabled with an empty name, so the name has to be checked as
                // well.
                juce::ApplicationCommandInfo i (id);
                editor->getCommandInfo (id, i);
                return { (i.flags & juce::ApplicationCommandInfo::isDisabled) == 0, i.shortName };
            }

            /** The title of the alert that shows up, or empty. */
            juce::String waitForAlert()
            {
                // The title is read from the alert's component name.
                auto* alert = findAlert();
                return alert != nullptr ? alert->getName() : juce::String();
            }
        };

        /** sox -n -r 44100 -b 16 -c 2 noise.wav synth 10 whitenoise vol 0.5 */
        juce::File makeNoise (const test::TempFolder& folder)
        {
            const auto file = folder.file ("noise.wav");
            juce::ChildProcess sox;
            // The arguments go as an array, so a folder with spaces in its path needs no quoting.
            // The sox program must be installed. Ten seconds at 44.1 kHz make the 441000 samples
            // the clipboard tests count on.
            EXPECT_TRUE (sox.start (juce::StringArray { "sox", "-n", "-r", "44100", "-b", "16", "-c", "2", file.getFullPathName(),
                                                        "synth", "10", "whitenoise", "vol", "0.5" }));
            sox.waitForProcessToFinish (20000);
            EXPECT_TRUE (file.existsAsFile());
            return file;
        }

        DocumentEditor& openNoise (CommandsEditor& e)
        {
            juce::String error;
            auto document = e.context.audioFileIO.open (makeNoise (e.fixture.folder), e.context.scratch, {}, error);
            // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
            // can't be used in a function that returns a reference.
            EXPECT_NE (document, nullptr) << error;
            return e.open (std::move (document));
        }

        /** An hour of 16-bit stereo silence at 44.1 kHz as a WAV file with a sparse data chunk:
            made at once, yet its copy into scratch takes seconds. */
        juce::File makeSilentHour (const test::TempFolder& folder)
        {
            const auto file = folder.file ("hour.wav");
            // 44100 * 3600 * 4 is 635,040,000 bytes, which fits both the 32-bit size fields and
            // the signed int that writeInt takes.
            const juce::uint32 rate = 44100, frameBytes = 4, dataBytes = rate * 3600 * frameBytes;
            juce::MemoryOutputStream header;
            header.write ("RIFF", 4);
            // The RIFF size leaves out the first 8 of the header's 44 bytes, hence 36 plus the
            // data. writeInt and writeShort store the low byte first, as WAV requires.
            header.writeInt ((int) (36 + dataBytes));
            header.write ("WAVEfmt ", 8);
            header.writeInt (16);
            header.writeShort (1);                      // PCM
            header.writeShort (2);
            header.writeInt ((int) rate);
            header.writeInt ((int) (rate * frameBytes));
            header.writeShort ((short) frameBytes);
            header.writeShort (16);
            header.write ("data", 4);
            header.writeInt ((int) dataBytes);
            EXPECT_TRUE (file.replaceWithData (header.getData(), header.getDataSize()));
            // Growing the file fills it with zeros, which are silence in 16-bit PCM. Nothing is
            // written for them where the file system supports sparse files.
            std::filesystem::resize_file (file.getFullPathName().toStdString(), 44 + (std::uintmax_t) dataBytes);
            return file;
        }

        /** Waits for the progress window of that title and presses its Cancel; false when the
            job ended before its window showed. */
        bool cancelProgress (const juce::String& title)
        {
            juce::TopLevelWindow* window = nullptr;
            // The window is looked up afresh on each poll and remembered by the assignment inside
            // the condition, so after a timeout it holds the last lookup, which may be null.
            test::runMessagesUntil ([&] { return (window = test::findTopLevelWindow (title)) != nullptr && window->isShowing(); },
                                    10000);
            auto* cancel = window != nullptr ? test::findButton (*window, "Cancel") : nullptr;
            if (cancel == nullptr)
                return false;
            // The click is only posted here. The job hears of it once the caller handles messages
            // again.
            cancel->triggerClick();
            return true;
        }

        /** A stand-in insert that halves the audio. */
        struct Half final : test::SilentProcessor<juce::AudioPluginInstance>
        {
            Half() : test::SilentProcessor<juce::AudioPluginInstance> ("Half") {}
            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Half"; }
            // Multiplying by 0.5 just lowers the exponent of an ordinary float, so the bounce test
            // can work out the expected samples itself.
            void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
        };

        struct Prepare
        {
            // Runs at static initialisation, ahead of the tests below that create components.
            Prepare() { test::prepareDisplay(); }
        } prepare;
    }

    //==============================================================================
    TEST (DocumentCommands, ListsTheDocumentCommandsAndOnePerProcess)
    {
        CommandsEditor e;
        auto& editor = e.open (makeDocument (2, 44100, 44100.0));
        juce::Array<juce::CommandID> commands;
        editor.getAllCommands (commands);
        const auto processes = (int) e.context.processRegistry.getDescriptions().size();
        ASSERT_GT (processes, 0);
        // 102 fixed commands come first, then one for each registered process. A new document
        // command means changing this number here and in the row test below.
        EXPECT_EQ (commands.size(), 102 + processes);
        EXPECT_EQ (commands[0], Id::close);
        // The process commands have consecutive ids from firstProcess on, in the registry's order,
        // so the id minus firstProcess is the index of the description.
        EXPECT_EQ (commands.getLast(), Id::firstProcess + processes - 1);

        const auto [active, name] = e.info (Id::firstProcess);
        EXPECT_TRUE (active);
        EXPECT_EQ (name, e.context.processRegistry.getDescriptions()[0].title);
        // Returning false lets JUCE go on to the next command target, which for the editor is the
        // application.
        EXPECT_FALSE (e.perform (Id::monoDocument));     // the application's, passed on
        EXPECT_EQ (editor.getNextCommandTarget(), juce::JUCEApplication::getInstance());
    }

    TEST (DocumentCommands, OneRowPerCommandThatInfoAndPerformBothRead)
    {
        CommandsEditor e;
        auto& editor = e.open (makeDocument (2, 44100, 44100.0));
        const auto& rows = DocumentEditor::getCommandRows();

        // Counts the rows for each id, since two rows with the same id would leave one of them out
        // of reach.
        std::map<int, int> seen;
        for (const auto& row : rows)
            ++seen[row.id];
        for (const auto& [id, count] : seen)
            EXPECT_EQ (count, 1) << juce::String::toHexString (id);
        EXPECT_EQ (rows.size(), 102u);

        // The commands whose operations do not exist yet (none now) are never enabled and do nothing.
        const std::set<int> inactive;
        const auto before = e.doc().getState();
        const auto windows = juce::TopLevelWindow::getNumTopLevelWindows();
        for (const auto& row : rows)
        {
            const auto hex = juce::String::toHexString (row.id);
            juce::ApplicationCommandInfo info (row.id);
            editor.getCommandInfo (row.id, info);
            EXPECT_TRUE (info.shortName.isNotEmpty()) << hex;
            EXPECT_EQ (row.perform == nullptr, inactive.count (row.id) == 1) << hex;
            if (row.perform != nullptr)
                continue;
            EXPECT_FALSE (e.info (row.id).first) << hex;
            // A row without a function still counts as handled, so the command isn't passed on to
            // the application, but it must change nothing and open no window.
            EXPECT_TRUE (e.perform (row.id)) << hex;
            test::runMessagesUntil ([] { return false; }, 20);
            EXPECT_EQ (e.doc().getState(), before) << hex;
            EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windows) << hex << ": something opened";
        }

        // A command without a row is the application's: neither answers it.
        juce::ApplicationCommandInfo other (Id::monoDocument);
        editor.getCommandInfo (Id::monoDocument, other);
        EXPECT_TRUE (other.shortName.isEmpty());
        EXPECT_EQ (DocumentEditor::findCommandRow (Id::monoDocument), nullptr);
        EXPECT_FALSE (e.perform (Id::monoDocument));
    }

    TEST (DocumentCommands, NamesAndEnablingFollowTheDocument)
    {
        CommandsEditor e;
        auto& editor = e.open (makeDocument (2, 441000, 44100.0));
        auto& doc = e.doc();

        struct Case { const char* what; std::function<void()> set; int id; bool active; const char* name; };
        // The cases run in order on one document, and each starts from what the earlier ones left:
        // "clipboard filled" needs the cut before it, and "this document plays" needs playback
        // started by "playing". Reordering them changes the expected results.
        const Case cases[] {
            { "nothing to undo", [] {}, Id::undo, false, "Undo" },
            { "empty selection", [] {}, Id::cut, false, "Cut" },
            { "empty selection, select tool", [] {}, Id::deleteSelection, false, "Delete" },
            { "empty selection, move tool", [&] { auto o = e.context.options; o.tool = 2; e.context.setOptions (o); },
              Id::deleteSelection, true, "Delete" },
            { "move tool with a track", [&] { doc.addTrack ("T", EditList::silence (2, 44100.0, 441000), false); },
              Id::deleteSelection, true, "Delete Block" },
            { "a cut", [&] { auto o = e.context.options; o.tool = 0; e.context.setOptions (o);
                             // The state is read right after the command with no messages handled
                             // between, so a cut of audio held in memory has to finish inside
                             // perform. Cutting file audio, tested further down, takes a
                             // background job.
                             doc.setSelection ({ 0, 1000 }); e.perform (Id::cut); },
              Id::undo, true, "Undo Cut" },
            { "clipboard filled", [] {}, Id::paste, true, "Paste" },
            { "882 samples", [&] { doc.setSelection ({ 1000, 1882 }); }, Id::repairClick, true, "Repair Click" },
            { "883 samples", [&] { doc.setSelection ({ 1000, 1883 }); }, Id::repairClick, false, "Repair Click" },
            { "no loop", [] {}, Id::selectLoop, false, "Select Loop" },
            { "a loop", [&] { doc.setLoop (Loop { { 100, 2000 }, Loop::forward }, "Loop"); }, Id::nudgeLoopForward, true,
              "Nudge Loop Forward" },
            { "not playing", [] {}, Id::playPause, true, "Play" },
            { "playing", [&] { editor.playback.play (false); }, Id::playPause, true, "Pause" },
            { "this document plays", [] {}, Id::playCompare, false, "Play Compare" },
        };
        for (const auto& c : cases)
        {
            c.set();
            const auto [active, name] = e.info (c.id);
            EXPECT_EQ (active, c.active) << c.what;
            EXPECT_EQ (name, c.name) << c.what;
        }

        // Set by hand to imitate a running job. While it is set every command has to be disabled,
        // the process commands included, so that no second edit can start.
        editor.processing = true;
        for (const auto& row : DocumentEditor::getCommandRows())
            EXPECT_FALSE (e.info (row.id).first) << juce::String::toHexString (row.id);
        EXPECT_FALSE (e.info (Id::firstProcess).first);
        // Cleared again so that the editor isn't torn down looking as if a job were still running.
        editor.processing = false;
    }

    TEST (DocumentCommands, EditsCarryTheirNamesAndScriptLines)
    {
        CommandsEditor e;
        // At 1000 Hz a sample is a millisecond, so the marker at sample 500 gives the line "marker
        // at 0:00.5".
        e.open (makeDocument (1, 1000, 1000.0));
        auto& doc = e.doc();

        struct Case { juce::Range<int64> selection; int id; const char* name; const char* line; int64 length; };
        // Lengths carry over from case to case: Delete takes 1000 down to 900, the next three keep
        // it, Crop to 100..600 leaves 500, and the new track doesn't change it.
        const Case cases[] {
            { { 100, 200 }, Id::deleteSelection, "Delete", "delete", 900 },
            { { 0, 100 }, Id::silence, "Silence", "silence", 900 },
            { { 500, 500 }, Id::newMarker, "New Marker", "marker at 0:00.5", 900 },
            { { 100, 300 }, Id::loopThisSelection, "Loop This Selection", "loop", 900 },
            { { 100, 600 }, Id::crop, "Crop", "crop", 500 },
            { { 0, 0 }, Id::newMonoTrack, "Add Track", "", 500 },
        };
        for (const auto& c : cases)
        {
            doc.setSelection (c.selection);
            const auto steps = doc.getHistory().size();
            ASSERT_TRUE (e.perform (c.id));
            ASSERT_EQ (doc.getHistory().size(), steps + 1) << c.name;
            // An empty line in the table means that the script line isn't checked for that case.
            if (c.line[0] != 0)
                EXPECT_EQ (doc.getHistory().back().scriptLine, c.line) << c.name;
            EXPECT_EQ (doc.getState()->audio.getLength(), c.length) << c.name;
        }
        EXPECT_EQ (doc.getState()->tracks.size(), 1u);
        // A newly added track becomes the only selected one, so the next command acts on it.
        EXPECT_EQ (doc.getSelectedTracks(), std::set<int> { doc.getState()->tracks.front().id });

        // One channel of a stereo document: crop refuses with the stereo message.
        CommandsEditor stereo;
        stereo.open (makeDocument (2, 1000, 1000.0));
        stereo.doc().setSelection ({ 0, 10 });
        // With one of two channels selected, cropping would leave the channels with different
        // lengths, so it is refused and the length stays at 1000.
        stereo.doc().setSelectedChannels ({ 0 }, 0);
        stereo.perform (Id::crop);
        EXPECT_EQ (stereo.waitForAlert(), "Unable to Crop");
        EXPECT_EQ (stereo.doc().getState()->audio.getLength(), 1000);
    }

    TEST (DocumentCommands, MarkerLinesRunAsScriptSteps)
    {
        CommandsEditor e;
        e.open (makeDocument (1, 1000, 1000.0));
        auto& doc = e.doc();
        doc.addMarker (100, "A");
        doc.addMarker (600, {});
        EXPECT_TRUE (e.info (Id::markersToRegions).first);
        e.perform (Id::markersToRegions);
        // The line runs as a script, and its result arrives through the message loop. The wait
        // watches the regions themselves, because the command has no return value to tell that the
        // run is over.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! doc.getState()->markers.regions.empty(); }, 5000));
        EXPECT_EQ (doc.getState()->markers.regions.size(), 2u);
        EXPECT_EQ (doc.getHistory().back().scriptLine, "regions from markers");

        doc.setSelection ({ 0, 1000 });
        EXPECT_TRUE (e.info (Id::deleteExceptAudio).first);
        e.perform (Id::deleteExceptAudio);
        // Deleting everything except the audio removes the regions, so the wait is for an empty
        // list this time.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return doc.getState()->markers.regions.empty(); }, 5000));
        EXPECT_EQ (doc.getHistory().back().scriptLine, "delete except audio");

        // A word the script language doesn't know must lead to an alert, not to silence.
        e.editor->runLine ("frobnicate");
        EXPECT_EQ (e.waitForAlert(), "Unable to Run");
    }

    TEST (DocumentCommands, BounceRendersTheInsertsInOneStepThatBypassesThem)
    {
        CommandsEditor e;
        auto& editor = e.open (makeDocument (2, 20000, 44100.0));
        auto& doc = e.doc();
        EXPECT_FALSE (e.info (Id::bounce).first);       // no inserts
        // The chain is built by hand and given to the document, so the test needs no plugin host.
        // Its channel count matches the stereo document.
        auto chain = std::make_shared<InsertChain>();
        chain->setChannels (2, {});
        chain->setPlugin (0, std::make_unique<Half>());
        doc.setInserts (chain, false);
        ASSERT_TRUE (e.info (Id::bounce).first);
        const auto original = doc.getState()->audio;
        // The samples are read before the bounce, so the expected result can be computed from them
        // afterwards.
        const auto dry = samplesOf (original);
        const auto steps = doc.getHistory().size();

        doc.setSelection ({ 1000, 5000 });
        // Playing on purpose: the bounce has to stop the transport itself, and that is checked
        // right after perform returns, as is the processing flag.
        editor.playback.play (false);
        ASSERT_TRUE (editor.playback.isPlayingThis());
        ASSERT_TRUE (e.perform (Id::bounce));
        EXPECT_FALSE (e.context.transport->isPlaying());
        EXPECT_TRUE (editor.processing);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.processing; }, 20000));

        ASSERT_EQ (doc.getHistory().size(), steps + 1);
        EXPECT_EQ (doc.getHistory().back().name, "Bounce");
        // Empty because this edit is recorded without a script line.
        EXPECT_EQ (doc.getHistory().back().scriptLine, "");
        const auto wet = samplesOf (doc.getState()->audio);
        ASSERT_EQ (wet.getNumSamples(), 20000);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 20000; ++i)
                worst = std::max (worst, std::abs (wet.getSample (c, i) - dry.getSample (c, i) * (i >= 1000 && i < 5000 ? 0.5f : 1.0f)));
        EXPECT_LE (worst, 1.0e-6f);
        // The effect is now in the audio, so all inserts are bypassed; otherwise playback would
        // halve the selected part a second time.
        EXPECT_TRUE (chain->isBypassAll());
        EXPECT_FALSE (e.info (Id::bounce).first);       // nothing left to bounce

        // One Undo takes back the audio and the bypass together.
        ASSERT_TRUE (e.perform (Id::undo));
        // Undo has to restore both. With the audio alone restored, the inserts would stay silent;
        // with the bypass alone, they would act on audio that already contains them.
        EXPECT_FALSE (chain->isBypassAll());
        EXPECT_TRUE (sameSamples (doc.getState()->audio, original));
    }

    TEST (DocumentCommands, ShareAnchorsOnTheShareButtonUnderTheMouse)
    {
        CommandsEditor e;
        e.open (makeDocument (2, 1000, 44100.0));
        juce::Component bar;
        CommandIconButton shareButton (e.context.commandManager, Id::share, "share");
        CommandIconButton copyButton (e.context.commandManager, Id::copy, "Copy");
        bar.addAndMakeVisible (shareButton);
        bar.addAndMakeVisible (copyButton);
        shareButton.setBounds (0, 0, 40, 40);
        copyButton.setBounds (40, 0, 40, 40);
        bar.setBounds (200, 200, 120, 40);
        // Gives the plain component a native peer, which the mouse events below are sent to.
        bar.addToDesktop (0);
        bar.setVisible (true);
        auto* peer = bar.getPeer();
        ASSERT_NE (peer, nullptr);

        struct Case { float x; juce::Component* under; juce::Component* anchor; const char* what; };
        // The bar is 120 wide with a 40 wide button at 0 and another at 40, so x = 20 lies on
        // Share, 60 on Copy and 100 on the empty part.
        const Case cases[] {
            { 20.0f, &shareButton, &shareButton, "the Share button" },
            { 60.0f, &copyButton, nullptr, "a button of another command" },
            { 100.0f, &bar, nullptr, "the bar beside the buttons" },
        };
        for (const auto& c : cases)
        {
            // A mouse move with no buttons held. It makes JUCE work out the component under the
            // mouse without moving the real pointer.
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { c.x, 20.0f }, {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
            // Confirms the setup first, so that a wrong anchor below can't be blamed on the layout
            // or on a lost event.
            ASSERT_EQ (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), c.under) << c.what;
            EXPECT_EQ (DocumentSaver::findShareAnchor(), c.anchor) << c.what;
        }
    }

    //==============================================================================
    // Zoomed out, the waveform and the overview share their columns and keep them between
    // paints. After a Delete, and after its Undo, the editor must look exactly as a fresh
    // editor of the same segments over a copy of the workspace (nothing kept for it) does.
    TEST (DocumentCommands, RepaintsAfterDeleteAndUndoEqualFreshPaints)
    {
        CommandsEditor e;
        juce::Random random (11);
        // 120 s at 8 kHz are 960,000 samples. The sine swells and fades the noise over about 26 s,
        // so parts of the document look different from each other and a column drawn from the
        // wrong place shows.
        const auto workspace = memory (2, 8000 * 120, 8000.0, [&] (int, int i)
                                       { return (float) std::sin (i * 3.0e-5) * (random.nextFloat() * 2.0f - 1.0f); });
        workspace->buildPeaks ({});
        auto& edited = e.open (std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList()));
        edited.setSize (1200, 700);

        // A second workspace with the same samples but another identity, so columns kept for the
        // first one can't be used for it.
        auto copy = std::make_shared<MemoryWorkspace> (juce::AudioBuffer<float> (workspace->getBuffer()), 8000.0);
        copy->buildPeaks ({});
        // Rebuilds the edit list segment by segment. Only those that point to the original
        // workspace are redirected, and because each segment is copied the edited document stays
        // untouched.
        const auto overCopy = [&] (const EditList& audio)
        {
            EditList list (audio.getNumChannels(), audio.getSampleRate());
            for (auto segment : audio.getSegments())
            {
                if (segment.workspace == workspace)
                    segment.workspace = copy;
                list.append (segment);
            }
            return list;
        };

        const auto picture = [] (DocumentEditor& editor)
        {
            // The snapshot waits until the editor knows its maximum level, so that both editors
            // are drawn in a finished state.
            test::runMessagesUntil ([&] { return editor.maxLevelKnown; }, 5000);
            return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        };

        const auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
        {
            // Counts the pixels that differ and grows a rectangle around them; the failure message
            // gives that rectangle to show where to look. Both images must have the same size.
            int count = 0;
            juce::Rectangle<int> where;
            const juce::Image::BitmapData x (a, juce::Image::BitmapData::readOnly), y (b, juce::Image::BitmapData::readOnly);
            for (int row = 0; row < a.getHeight(); ++row)
                for (int column = 0; column < a.getWidth(); ++column)
                    if (x.getPixelColour (column, row) != y.getPixelColour (column, row))
                    {
                        where = count++ == 0 ? juce::Rectangle<int> (column, row, 1, 1) : where.getUnion ({ column, row, 1, 1 });
                    }
            if (count > 0)
                ADD_FAILURE() << "differences within " << where.toString();
            return count;
        };

        const auto freshPicture = [&] (const char* what)
        {
            DocumentEditor fresh (e.context, std::make_unique<Document> (overCopy (edited.getDocument().getState()->audio), MarkerList()));
            fresh.setSize (1200, 700);
            // Start and zoom are taken from the edited view, since a different grid would make the
            // columns differ without any fault in the repaint. The selection is copied for the
            // same reason.
            fresh.timeline.setView (edited.timeline.viewStart, edited.timeline.samplesPerPixel);
            fresh.getDocument().setSelection (edited.getDocument().getSelection());
            // Makes sure that the view is zoomed out far enough for the test to mean something.
            // All 960,000 samples across 1200 pixels would be 800 per pixel.
            ASSERT_GE (edited.timeline.samplesPerPixel, 256.0) << what;
            // The waveform and the overview, which draw the columns (the status strip lays
            // itself out by its own history).
            const auto a = picture (edited), b = picture (fresh);
            for (const auto* view : { (const juce::Component*) &edited.waveform, (const juce::Component*) &edited.overview })
            {
                ASSERT_TRUE (view->isVisible()) << what;
                const auto area = view->getBoundsInParent();
                EXPECT_EQ (differingPixels (a.getClippedImage (area), b.getClippedImage (area)), 0) << what;
            }
        };

        // Painted once before the Delete to fill the kept columns. Without this there would be
        // nothing outdated for the next paint to use by mistake.
        picture (edited);
        // Removes one second, 8000 samples, in the middle, so everything to the right of it has to
        // move.
        edited.getDocument().setSelection ({ 8000 * 60, 8000 * 61 });
        ASSERT_TRUE (e.perform (Id::deleteSelection));
        freshPicture ("after the Delete");

        // Zoomed in and out again, so that the view's columns lie on another grid than the
        // overview's, then back to the columns kept from before the Delete.
        edited.timeline.zoomAround (2.0, 0.0);
        picture (edited);
        ASSERT_TRUE (e.perform (Id::undo));
        freshPicture ("after the Undo");
    }

    TEST (DocumentClipboard, CutOfFileAudioCopiesInTheBackgroundAndInsertRestoresIt)
    {
        CommandsEditor e;
        openNoise (e);
        auto& doc = e.doc();
        const auto before = doc.getState()->audio;
        ASSERT_EQ (before.getLength(), 441000);

        doc.setSelection ({ 44100, 88200 });
        e.perform (Id::cut);
        // File audio has to be copied first, so right after the command the clipboard is still
        // empty and the document complete.
        EXPECT_EQ (e.context.clipboard.audio.getLength(), 0);   // the copy job runs first
        EXPECT_EQ (doc.getState()->audio.getLength(), 441000);
        // 441000 - 44100 = 396900. The shorter length marks the end of the whole cut, because the
        // erase comes after the copy.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return doc.getState()->audio.getLength() == 396900; }, 20000));

        const auto& clip = e.context.clipboard.audio;
        EXPECT_TRUE (sameSamples (clip, before.extract ({ 44100, 88200 })));
        // A clip in scratch doesn't depend on the opened file, which may be changed or removed
        // while the clip is still on the clipboard.
        for (const auto& workspace : clip.getWorkspaces())
            EXPECT_EQ (workspace->getSourceFile(), juce::File());   // scratch, not the file
        EXPECT_EQ (doc.getHistory().back().name, "Cut");
        EXPECT_EQ (doc.getHistory().back().scriptLine, "cut");

        // An empty selection at the place of the cut, so inserting the clip has to give back the
        // original audio sample for sample.
        doc.setSelection ({ 44100, 44100 });
        e.perform (Id::insert);
        EXPECT_TRUE (sameSamples (doc.getState()->audio, before));
    }

    TEST (DocumentClipboard, AFailedCopyOrAnEditMeanwhileErasesNothing)
    {
        CommandsEditor e;
        openNoise (e);
        auto& doc = e.doc();

        // An edit while the copy runs: the clip arrives, the range stays, and the erase is
        // refused with the reason.
        doc.setSelection ({ 44100, 88200 });
        e.perform (Id::cut);
        juce::String error;
        // Silencing 100 samples is an edit that keeps the length. The cut's range would still fit,
        // yet the erase must be refused because the document is no longer the one that was copied.
        ASSERT_TRUE (doc.silence ({ 0, 100 }, error)) << error;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.context.clipboard.audio.getLength() == 44100; }, 20000));
        ASSERT_EQ (e.waitForAlert(), "Unable to Cut");
        const auto& children = test::EditorFixture::findAlert()->getChildren();
        // The alert's message sits in one of its child labels, so each child is tried and those of
        // another class are passed over.
        EXPECT_TRUE (std::any_of (children.begin(), children.end(), [] (juce::Component* c)
        {
            auto* label = dynamic_cast<juce::Label*> (c);
            return label != nullptr && label->getText().contains ("The document changed while it was being processed, so the result was not applied.");
        }));
        // Closed so that the next search finds the second alert and not this one.
        test::EditorFixture::closeAlerts();
        EXPECT_EQ (doc.getState()->audio.getLength(), 441000);
        EXPECT_EQ (doc.getHistory().back().name, "Silence");

        // No scratch file can be made: "Unable to Copy", the document and the clipboard kept.
        const auto folder = e.context.scratch.getFolder();
        ASSERT_TRUE (folder.deleteRecursively());
        // A plain file now stands where the scratch folder was, so creating a file inside it fails
        // and the copy can't begin.
        ASSERT_TRUE (folder.replaceWithText ("in the way"));
        const auto steps = doc.getHistory().size();
        doc.setSelection ({ 0, 44100 });
        e.perform (Id::cut);
        EXPECT_EQ (e.waitForAlert(), "Unable to Copy");
        folder.deleteFile();
        // The folder is put back so that the context has a working scratch place again for the
        // rest of its life.
        folder.createDirectory();
        EXPECT_EQ (doc.getHistory().size(), steps);
        // Still the one second from the first half of the test: a failed copy must not empty the
        // clipboard.
        EXPECT_EQ (e.context.clipboard.audio.getLength(), 44100);
    }

    TEST (DocumentClipboard, ACancelledCopyShowsUnableToCopyAndTheCutErasesNothing)
    {
        CommandsEditor e;
        e.open (e.openFile (makeSilentHour (e.fixture.folder)));
        auto& doc = e.doc();
        const auto length = 44100LL * 3600;
        ASSERT_EQ (doc.getState()->audio.getLength(), length);
        // Ten recognisable samples already on the clipboard, to show that a cancelled copy doesn't
        // replace them.
        const auto kept = EditList::fromWorkspace (memory (1, 10, 44100.0, [] (int, int i) { return (float) i / 10.0f; }));
        e.context.clipboard = Clip { kept, {}, {} };
        const auto before = doc.getState();
        const auto steps = doc.getHistory().size();

        doc.setSelection ({ 0, length });
        e.perform (Id::cut);
        ASSERT_TRUE (cancelProgress ("Copying...")) << "the copy ended before its window showed";
        EXPECT_EQ (e.waitForAlert(), "Unable to Copy");
        // Leaves time for an erase that might still follow the cancelled copy. The document is
        // then compared by its state object, so any edit at all would show.
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_EQ (doc.getState(), before);
        EXPECT_EQ (doc.getHistory().size(), steps);
        EXPECT_TRUE (sameSamples (e.context.clipboard.audio, kept));
    }

    TEST (DocumentClipboard, PasteConvertsChannelsAndWarnsOfAnotherRate)
    {
        {
            CommandsEditor e;
            e.open (makeDocument (1, 1000, 44100.0, [] (int, int) { return 0.0f; }));
            // The channels hold 0.25 and 0.75, so the mix to mono must come out as their average,
            // 0.5. Taking just one channel or adding them up would give another value.
            e.context.clipboard = Clip { EditList::fromWorkspace (memory (2, 100, 44100.0, [] (int c, int) { return c == 0 ? 0.25f : 0.75f; })),
                                         {}, {} };
            e.doc().setSelection ({ 10, 10 });
            e.perform (Id::paste);
            EXPECT_TRUE (e.editor->processing);
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ! e.editor->processing; }, 20000));
            const auto audioState = e.doc().getState();
            const auto& audio = audioState->audio;
            ASSERT_EQ (audio.getLength(), 1100);
            const auto samples = samplesOf (audio);
            // The clip goes in at sample 10 and is 100 long, so it fills 10 to 109 and the
            // original silence continues at 110. The total becomes 1100.
            EXPECT_FLOAT_EQ (samples.getSample (0, 10), 0.5f);
            EXPECT_FLOAT_EQ (samples.getSample (0, 109), 0.5f);
            EXPECT_FLOAT_EQ (samples.getSample (0, 110), 0.0f);
            EXPECT_EQ (e.doc().getHistory().back().name, "Paste");
        }
        {
            CommandsEditor e;
            e.open (makeDocument (1, 1000, 48000.0));
            const auto clip = EditList::fromWorkspace (memory (1, 100, 44100.0, [] (int, int i) { return (float) i / 200.0f; }));
            e.context.clipboard = Clip { clip, {}, {} };
            e.doc().setSelection ({ 0, 0 });
            e.perform (Id::insert);
            // The clip is 44.1 kHz and the document 48 kHz. The samples go in unconverted, which
            // the comparison below confirms, and the alert tells the user that they will play at
            // another speed.
            EXPECT_EQ (e.waitForAlert(), "Sample Rate Mismatch");
            EXPECT_TRUE (sameSamples (e.doc().getState()->audio.extract ({ 0, 100 }), clip));
        }
        {
            // A long clip converts in the background under its own title; Cancel pastes nothing and says nothing.
            CommandsEditor e;
            // Opened just to borrow its audio. It is stereo and the target is mono, so the paste
            // needs a conversion, and an hour of it lasts long enough to cancel.
            const auto hour = e.openFile (makeSilentHour (e.fixture.folder));
            ASSERT_NE (hour, nullptr);
            e.open (makeDocument (1, 1000, 44100.0));
            e.context.clipboard = Clip { hour->getState()->audio, {}, {} };
            const auto before = e.doc().getState();
            e.perform (Id::paste);
            ASSERT_TRUE (cancelProgress ("Converting Channels...")) << "the conversion ended before its window showed";
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ! e.editor->processing; }, 20000));
            test::runMessagesUntil ([] { return false; }, 200);
            EXPECT_EQ (e.doc().getState(), before);
            // Unlike a cancelled copy, which reports "Unable to Copy", a cancelled conversion
            // shows no alert.
            EXPECT_EQ (getFrontAlert(), nullptr);
        }
    }

    //==============================================================================
    TEST (DocumentTransport, PlaysPausesResumesAndCompares)
    {
        CommandsEditor e;
        auto& editor = e.open (makeDocument (2, 441000, 44100.0));
        auto& transport = *e.context.transport;
        auto& doc = e.doc();

        // The cursor stands at the very end, where nothing is left to play, so playback has to
        // start again from 0.
        doc.setSelection ({ 441000, 441000 });
        editor.playback.play (false);
        EXPECT_TRUE (editor.playback.isPlayingThis());
        EXPECT_EQ (editor.playback.playedRange, juce::Range<int64> (0, 441000));

        // Lets the position move well past the start, so that the pause point can be told apart
        // from it.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return transport.getPosition() > 2000; }, 5000));
        editor.playback.playPause();
        EXPECT_FALSE (transport.isPlaying());
        ASSERT_TRUE (editor.playback.pausedAt.has_value());
        const auto paused = *editor.playback.pausedAt;
        // Pausing moves the cursor to the pause point and leaves it there as an empty selection.
        EXPECT_EQ (doc.getSelection(), juce::Range<int64> (paused, paused));
        EXPECT_EQ (editor.playback.getTimeDisplayText(), TimeFormat::toString (paused, 44100.0, e.context.timeUnit));

        editor.playback.playPause();
        EXPECT_TRUE (editor.playback.isPlayingThis());
        EXPECT_FALSE (editor.playback.pausedAt.has_value());
        // After resuming, the transport plays only the remainder from the pause point, while the
        // editor still remembers the full range that was first asked for.
        EXPECT_EQ (transport.getPlayedRange(), juce::Range<int64> (paused, 441000));
        EXPECT_EQ (editor.playback.playedRange, juce::Range<int64> (0, 441000));

        // A click in the overview plays from there to the end; with Alt it stops.
        editor.overview.onClick (1000, true);
        EXPECT_TRUE (editor.playback.isPlayingThis());
        EXPECT_EQ (editor.playback.playedRange, juce::Range<int64> (1000, 441000));
        editor.overview.onClick (2000, false);
        EXPECT_FALSE (transport.isPlaying());

        // Another document at 48 kHz continues at the same moment. Without the device the
        // playing document stays where it started (the editor's Play would open one).
        e.context.deviceManager.closeAudioDevice();
        // Starts at sample 44100, one second in. With the device closed the position doesn't
        // advance, so it can be compared exactly below.
        transport.play (doc, { 0, 441000 }, false, 44100, std::nullopt);
        ASSERT_EQ (transport.getPosition(), 44100);
        DocumentEditor other (e.context, makeDocument (2, 480000, 48000.0));
        juce::ApplicationCommandInfo info (Id::playCompare);
        other.getCommandInfo (Id::playCompare, info);
        EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
        other.playback.playCompare();
        EXPECT_EQ (transport.getDocument(), &other.getDocument());
        // The moment is carried over in time, not in samples: 44100 / 44100 Hz is 1 s, and 1 s at
        // 48 kHz is sample 48000.
        EXPECT_EQ (transport.getPosition(), 48000);
        // Stopped before the end of the scope, because the transport is playing the document
        // inside the second editor, which is destroyed first.
        transport.stop();
    }

    //==============================================================================
    namespace
    {
        /** A device type that lists its one output only once it is "plugged in", and whose
            device can be made to refuse to open. */
        class LateDeviceType final : public juce::AudioIODeviceType
        {
        public:
            LateDeviceType() : juce::AudioIODeviceType ("Late") {}

            void scanForDevices() override {}
            juce::StringArray getDeviceNames (bool wantInputs) const override
            {
                return pluggedIn && ! wantInputs ? juce::StringArray { "Late" } : juce::StringArray();
            }
            int getDefaultDeviceIndex (bool) const override { return 0; }
            int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr && pluggedIn ? 0 : -1; }
            bool hasSeparateInputsAndOutputs() const override { return true; }
            juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
            {
                // The three outcomes the test steps through: no device while unplugged, one that
                // fails to open, or a working offline device. JUCE takes ownership of the returned
                // pointer.
                if (! pluggedIn || output != "Late")
                    return nullptr;
                if (refuses)
                    return new Refusing();
                return offline.createDevice ("Offline", {});
            }

            // Static because the device manager owns the instance and the test can't reach it. The
            // values outlive a test, so the user of this class resets them before and after.
            inline static bool pluggedIn = false, refuses = false;

        private:
            // Lists believable channels, rates and buffer sizes, so that the device manager gets
            // as far as opening it.
            struct Refusing final : juce::AudioIODevice
            {
                Refusing() : juce::AudioIODevice ("Late", "Late") {}
                juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
                juce::StringArray getInputChannelNames() override { return {}; }
                juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
                juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
                int getDefaultBufferSize() override { return 512; }
                // In JUCE a non-empty string from open means failure, and its text is the reason
                // that should reach the user.
                juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return "The device is busy."; }
                void close() override {}
                bool isOpen() override { return false; }
                void start (juce::AudioIODeviceCallback*) override {}
                void stop() override {}
                bool isPlaying() override { return false; }
                juce::String getLastError() override { return "The device is busy."; }
                int getCurrentBufferSizeSamples() override { return 512; }
                double getCurrentSampleRate() override { return 48000.0; }
                int getCurrentBitDepth() override { return 32; }
                juce::BigInteger getActiveOutputChannels() const override { return {}; }
                juce::BigInteger getActiveInputChannels() const override { return {}; }
                int getOutputLatencyInSamples() override { return 0; }
                int getInputLatencyInSamples() override { return 0; }
            };

            OfflineDeviceType offline { 0, 2 };
        };
    }

    TEST (DocumentTransport, PlayWithoutADeviceOpensOneOrSaysWhyAndStaysStopped)
    {
        LateDeviceType::pluggedIn = LateDeviceType::refuses = false;
        test::ContextFixture fixture;
        // Must be set before fixture.make(), since the device types are registered while the
        // context is being built.
        AppContext::addDeviceTypesForTesting = [] (juce::AudioDeviceManager& manager)
        {
            manager.addAudioDeviceType (std::make_unique<LateDeviceType>());
        };
        auto& context = fixture.make();
        ASSERT_EQ (context.deviceManager.getCurrentAudioDevice(), nullptr);
        DocumentEditor editor (context, makeDocument (2, 441000, 44100.0));
        auto& transport = *context.transport;

        const auto playLabel = [&]
        {
            juce::ApplicationCommandInfo info (Id::playPause);
            editor.getCommandInfo (Id::playPause, info);
            return info.shortName;
        };
        const auto expectRefused = [&] (const juce::String& deviceError)
        {
            auto* alert = test::EditorFixture::findAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Unable to Play");
            const auto text = alert->getDescription();   // the title, ". " and the message
            EXPECT_TRUE (text.startsWith ("Unable to Play. There's no audio output to play through.")) << text;
            // Without a device error the message ends with its advice; with one, a blank line and
            // the device's own reason follow.
            EXPECT_TRUE (text.endsWith (deviceError.isEmpty() ? "then play again." : "\n\n" + deviceError)) << text;
            // Closed after each refusal, so that the next call can't pass by finding the old
            // alert.
            test::EditorFixture::closeAlerts();
            EXPECT_FALSE (transport.isPlaying());
            EXPECT_FALSE (editor.playback.isPlayingThis());
            EXPECT_EQ (playLabel(), "Play");
        };

        // Nothing to play through: a clear error, and the transport stays stopped.
        editor.playback.playPause();
        expectRefused ({});
        // Starting from a given position is a second way into playback and must refuse in the same
        // manner.
        editor.playback.playFrom (1000);
        expectRefused ({});

        // A device that is there but refuses to open: its reason is given too.
        LateDeviceType::pluggedIn = LateDeviceType::refuses = true;
        editor.playback.play (false);
        expectRefused ("The device is busy.");

        // Once a device can open, Play opens it and plays through it.
        LateDeviceType::refuses = false;
        // No restart or manual choice of device comes between the refusal and this call, so Play
        // itself has to try again.
        editor.playback.playPause();
        ASSERT_NE (context.deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (editor.playback.isPlayingThis());
        EXPECT_EQ (playLabel(), "Pause");
        EXPECT_TRUE (test::runMessagesUntil ([&] { return transport.getPosition() > 2000; }, 5000));
        EXPECT_EQ (getFrontAlert(), nullptr);
        // The transport is stopped while the editor and its document still exist; both are
        // destroyed when the test returns.
        transport.stop();
        LateDeviceType::pluggedIn = LateDeviceType::refuses = false;
    }
}

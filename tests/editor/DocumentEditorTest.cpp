/*
 * Drives a DocumentEditor with real components and a real AppContext, and checks labels, bounds,
 * selection, history, caches, the transport and the log. The Editor helper sets the options first
 * and then builds an editor around a document, made either in memory or read from a generated WAV.
 * Mouse input is passed straight to the handlers, so most results can be checked on the next line.
 * Where work runs in the background or on a timer, the test pumps messages first. Log tests start
 * Diagnostics before the editor exists and stop it before reading the file.
 */
#include "editor/DocumentEditor.h"
#include "../views/RepaintRecorder.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/ContextFixture.h"
#include "app/TestHost.h"
#include "audio/Transport.h"
#include "plugins/InsertSets.h"
#include "analysis/ChordCache.h"
#include "analysis/TranscriptCache.h"
#include "document/Diagnostics.h"
#include "document/Workspace.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace varn
{
    namespace
    {
        /** A context on the offline device with an editor of a document. */
        struct Editor
        {
            // Order matters: members are destroyed in reverse, so the editor goes before the
            // fixture that made the context it refers to.
            test::ContextFixture fixture;
            AppContext& context;
            std::unique_ptr<DocumentEditor> editor;

            // Options are changed on a copy and set before an editor exists, so a later open()
            // already starts with them.
            explicit Editor (const std::function<void (AppContext::Options&)>& setOptions = {})
                : context (fixture.make())
            {
                if (setOptions)
                {
                    auto options = context.options;
                    setOptions (options);
                    context.setOptions (options);
                }
            }

            // The new editor is built while the previous one is still alive, and the assignment
            // then destroys the old one. References obtained from an earlier open() or openFile()
            // are dangling afterwards.
            DocumentEditor& open (std::unique_ptr<Document> document)
            {
                editor = std::make_unique<DocumentEditor> (context, std::move (document));
                return *editor;
            }

            DocumentEditor& openFile (const juce::File& file)
            {
                juce::String error;
                auto document = context.audioFileIO.open (file, context.scratch, {}, error);
                // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value
                // and so cannot be used in a function that returns one.
                EXPECT_NE (document, nullptr) << error;
                return open (std::move (document));
            }

            /** Lets the overview builder finish and the editor's timer read the level. */
            bool waitForLevel()
            {
                // The level comes from background work and is picked up on the message thread, so
                // messages have to be dispatched while waiting. The return value tells whether it
                // arrived in time.
                return test::runMessagesUntil ([this] { return editor->maxLevelKnown; }, 20000);
            }
        };

        /** A document of memory audio whose overview is built. */
        std::unique_ptr<Document> makeDocument (int channels, juce::int64 length, double rate, float value = 0.0f)
        {
            // The buffer counts samples in int, so the length must fit in one. Zero is allowed and
            // gives an empty document.
            juce::AudioBuffer<float> buffer (channels, (int) length);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, (int) length);
            auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), rate);
            // Built here in the calling thread, so a test can read the level after updateStatus()
            // without waiting for it.
            workspace->buildPeaks ({});
            return std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
        }

        /** Ten seconds of a 1 kHz sine at -6 dB, 16-bit stereo WAV. Written here rather than by an
            outside program: a process that is slow to start or finish on a loaded machine would
            hand over a file still being written, whose size and time then change under the
            caches' key. */
        juce::File makeSine (const test::TempFolder& folder, int rate = 44100)
        {
            const auto file = folder.file ("sine.wav");
            const int length = rate * 10;
            juce::AudioBuffer<float> buffer (2, length);
            for (int i = 0; i < length; ++i)
            {
                // A peak of 0.5 is 20 * log10 (0.5) = -6.02 dB, which the strip shows as -6.0.
                const auto value = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate);
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }
            {
                juce::WavAudioFormat wav;
                // The writer owns the stream, and its destructor completes the WAV header and
                // closes the file. The inner block therefore has to end before the size is read
                // below.
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::FileOutputStream (file), (double) rate, 2, 16, {}, 0));
                EXPECT_NE (writer, nullptr);
                if (writer != nullptr)
                {
                    EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, length));
                }
            }
            // Two channels of two bytes make 4 bytes a frame: 441000 frames at 44.1 kHz are
            // 1764000 bytes, and the header makes the file larger than that.
            EXPECT_GT (file.getSize(), (juce::int64) length * 4);
            return file;
        }

        // Builds a left-button event in the component's own coordinates. The last constructor
        // argument says whether the mouse was dragged, and it is derived from the two positions:
        // equal points make a click, different ones a drag.
        juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> at, juce::Point<float> downAt, int clicks = 1)
        {
            const auto now = juce::Time::getCurrentTime();
            return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                     juce::MouseInputSource::defaultTiltY, &component, &component, now, downAt, now, clicks, at != downAt };
        }

        /** A press, a drag by the offset and a release on the component. */
        void drag (juce::Component& component, juce::Point<float> offset)
        {
            // Near the top left corner, so that the press falls on narrow components such as the
            // 3-px inspector edge. The drag and the release keep this point as their press
            // position, so the component sees the whole offset in a single step.
            const juce::Point<float> start (3.0f, 3.0f);
            component.mouseDown (mouseEvent (component, start, start));
            component.mouseDrag (mouseEvent (component, start + offset, start));
            component.mouseUp (mouseEvent (component, start + offset, start));
        }

        void doubleClick (juce::Component& component)
        {
            const juce::Point<float> at (3.0f, 3.0f);
            component.mouseDoubleClick (mouseEvent (component, at, at, 2));
        }

        // The constructor of this namespace-scope object runs during static initialisation, which
        // gets the display ready before gtest starts the first test and creates a component.
        struct Prepare
        {
            Prepare() { test::prepareDisplay(); }
        } prepare;
    }

    //==============================================================================
    TEST (DocumentEditorStrip, ShowsLevelRateAndFormatOfAStereoWav)
    {
        Editor e;
        auto& editor = e.openFile (makeSine (e.fixture.folder));
        EXPECT_EQ (editor.getWidth(), 1000);
        EXPECT_EQ (editor.getHeight(), 560);
        // The label can only show a figure once the overview has been built. updateStatus() then
        // brings the text up to date without depending on the next timer tick.
        ASSERT_TRUE (e.waitForLevel());
        editor.updateStatus();

        EXPECT_EQ (editor.levelLabel.getText(), "Max -6.0 dB");
        EXPECT_EQ (editor.rateLabel.getText(), "44.1 kHz");
        // CharPointer_UTF8 makes JUCE read the escaped bytes as UTF-8 instead of one character per
        // byte. The size counts in units of 1024 * 1024 bytes: about 1764000 / 1048576 = 1.68,
        // shown as 1.7, where decimal megabytes would give 1.8.
        EXPECT_EQ (editor.statusLabel.getText(),
                   juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  16-bit  \xc2\xb7  Stereo  \xc2\xb7  WAV  \xc2\xb7  1.7 MB")));
    }

    TEST (DocumentEditorStrip, RatesSilenceAndChannelCounts)
    {
        struct Case { int channels; double rate; float value; const char* level; const char* rateText; const char* channelsText; };
        // The cases cover the edges of the formatting. Silence has no finite level and shows the
        // floor of -96.0 dB, and full scale shows 0.0 without a sign. 22.05 kHz is rounded up to
        // one decimal, while whole kilohertz drop the decimal. Channel counts above two are given
        // as a number.
        const Case cases[] = {
            { 1, 22050.0, 0.0f, "Max -96.0 dB", "22.1 kHz", "Mono" },
            { 3, 8000.0, 0.5f, "Max -6.0 dB", "8 kHz", "3 channels" },
            { 2, 48000.0, 1.0f, "Max 0.0 dB", "48 kHz", "Stereo" },
        };
        for (auto& c : cases)
        {
            Editor e;
            auto& editor = e.open (makeDocument (c.channels, 4000, c.rate, c.value));
            editor.updateStatus();
            EXPECT_EQ (editor.levelLabel.getText(), c.level);
            EXPECT_EQ (editor.rateLabel.getText(), c.rateText);
            EXPECT_TRUE (editor.statusLabel.getText().contains (c.channelsText)) << editor.statusLabel.getText();
        }

        // With no samples there is no level to show, so the placeholder stays. updateStatus() is
        // not called here: opening the document has to fill the status text by itself.
        Editor empty;
        auto& editor = empty.open (makeDocument (2, 0, 44100.0));
        EXPECT_EQ (editor.levelLabel.getText(), "Max ...");
        EXPECT_TRUE (editor.statusLabel.getText().endsWith ("0.0 MB"));
    }

    TEST (DocumentEditorStrip, ReadoutDoubleClickChoosesTheFieldByPosition)
    {
        Editor e;
        auto& editor = e.open (makeDocument (2, 441000, 44100.0));
        auto& readout = editor.selectionReadout;
        std::vector<int> fields;
        readout.onDoubleClick = [&] (int field) { fields.push_back (field); };

        EXPECT_EQ (readout.title, "Position");
        // Without a selection there is only a position to edit, so a point in the text gives field
        // 0, the start.
        EXPECT_EQ (readout.fieldAt (5), 0);

        // From one to two seconds. The readout follows the selection change at once, without a
        // call to updateStatus().
        editor.getDocument().setSelection ({ 44100, 88200 });
        EXPECT_EQ (readout.title, "Selection");
        const auto font = StatusLook::font();
        const auto width = [&] (const juce::String& text) { return (int) std::ceil (font.getStringWidthFloat (text)); };
        // Rebuilds the readout's text piece by piece to find where its fields end. The two spaces
        // after the title and the four before the start must match what the readout draws, as must
        // the font, or the clicks below land in the wrong field.
        const auto lengthEnd = width (readout.title + "  " + readout.value);
        const auto startEnd = width (readout.title + "  " + readout.value + "    " + readout.startText);

        for (auto x : { 2, lengthEnd - 2, startEnd - 4, startEnd + 20 })
        {
            const juce::Point<float> at ((float) x, 5.0f);
            readout.mouseDoubleClick (mouseEvent (readout, at, at, 2));
        }
        // Title and length together give field 2, the start text gives 0, and whatever lies to the
        // right of it gives 1, the end.
        EXPECT_EQ (fields, (std::vector<int> { 2, 2, 0, 1 }));
    }

    TEST (DocumentEditorStrip, AnEditOrASelectionMovesNothingInTheStrip)
    {
        // A bounds change of a showing component asks the X server whether its window is
        // minimised: a round trip on the message thread at every Delete.
        Editor e;
        auto& editor = e.open (makeDocument (2, 441000, 44100.0));
        auto& readout = editor.selectionReadout;
        const auto bounds = [&] { return std::vector<juce::Rectangle<int>> { readout.getBounds(), editor.statusLabel.getBounds(),
                                                                             editor.unitsButton.getBounds() }; };
        const auto before = bounds();

        editor.getDocument().setSelection ({ 44100, 88200 });
        EXPECT_EQ (bounds(), before);
        // Deleting takes the selection away, so the readout goes back from "Selection" to the
        // shorter "Position" text. Its bounds still have to stay the same.
        editor.perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIds::deleteSelection));
        EXPECT_EQ (readout.title, "Position");
        EXPECT_EQ (bounds(), before);

        // Past its text the strip is the editor's, as when the readout was as wide as its text.
        EXPECT_TRUE (readout.hitTest (readout.getIdealWidth() - 2, 5));
        EXPECT_FALSE (readout.hitTest (readout.getIdealWidth() + 2, 5));
    }

    TEST (DocumentEditorStrip, TheReadoutRepaintsOnlyWhenItsTextChanges)
    {
        // While playing the strip is brought up to date at every tick, and the readout spans
        // most of the strip.
        Editor e;
        auto& editor = e.open (makeDocument (2, 441000, 44100.0));
        test::RepaintRecorder window (editor);
        auto& readout = editor.selectionReadout;
        // The recorder reports areas in its own coordinates, so the readout's bounds are converted
        // before they are compared.
        const auto area = window.getLocalArea (&readout, readout.getLocalBounds());
        const auto repainted = [&]
        {
            const auto areas = window.take();
            return std::any_of (areas.begin(), areas.end(), [&] (auto a) { return a.intersects (area); });
        };
        // Called for its side effect: it takes what was painted while the window was set up, so
        // that the check below sees only the five updates.
        repainted();
        for (int i = 0; i < 5; ++i)
            editor.updateStatus();
        EXPECT_FALSE (repainted());

        editor.getDocument().setSelection ({ 44100, 88200 });
        editor.updateStatus();
        EXPECT_TRUE (repainted());
        // The text is the same as in the update before, so this one must not cause a repaint even
        // though a selection is still shown.
        editor.updateStatus();
        EXPECT_FALSE (repainted());
    }

    //==============================================================================
    TEST (DocumentEditorLayout, InspectorEdgeKeepsItsLimits)
    {
        // 200 is below the narrowest inspector, so the editor opens with 290 instead of the stored
        // width.
        Editor e ([] (AppContext::Options& o) { o.inspectorWidth = 200; o.showInspector = true; });
        auto& editor = e.open (makeDocument (2, 44100, 44100.0));
        EXPECT_EQ (editor.inspector.getWidth(), 290);
        EXPECT_TRUE (editor.inspectorEdge.isVisible());
        // The edge is a 3-px strip directly left of the inspector: 1000 - 290 - 3 = 707.
        EXPECT_EQ (editor.inspectorEdge.getX(), 1000 - 290 - 3);

        editor.setSize (1200, 560);
        // Dragging left widens the inspector. 290 + 500 = 790 is asked for, the limit gives 400,
        // and the limited width is what gets stored in the options.
        drag (editor.inspectorEdge, { -500.0f, 0.0f });
        EXPECT_EQ (editor.inspector.getWidth(), 400);
        EXPECT_EQ (e.context.options.inspectorWidth, 400);

        // The upper limit depends on the editor's width. At 600 px the inspector falls back to
        // 290, and dragging 100 px further left cannot widen it, while the lower limit still
        // holds.
        editor.setSize (600, 560);
        EXPECT_EQ (editor.inspector.getWidth(), 290);
        drag (editor.inspectorEdge, { -100.0f, 0.0f });
        EXPECT_EQ (editor.inspector.getWidth(), 290);

        // A double click restores the default width in the editor and in the options alike, so the
        // next editor opens with it too.
        doubleClick (editor.inspectorEdge);
        EXPECT_EQ (editor.inspectorWidth, 290);
        EXPECT_EQ (e.context.options.inspectorWidth, 290);
    }

    TEST (DocumentEditorLayout, OverviewHeightFollowsItsShareWithinLimits)
    {
        Editor e ([] (AppContext::Options& o) { o.showOverview = true; o.overviewShare = 0.25f; });
        auto& editor = e.open (makeDocument (2, 44100, 44100.0));
        ASSERT_TRUE (editor.overview.isVisible());

        // The status strip takes 24 px, which leaves 124 - 24 = 100. A quarter of that would be
        // 25, but the overview's share is at least 30 px, of which the component itself gets 26
        // and the edge area 4.
        editor.setSize (1000, 124);            // a 100-px main area
        EXPECT_EQ (editor.mainHeight, 100);
        EXPECT_EQ (editor.getOverviewHeight (100), 30);
        EXPECT_EQ (editor.overview.getHeight(), 26);

        // 524 - 24 = 500 px of main area, so the 60 % limit is 300 px, or 296 for the component.
        // The stored share is the limited 0.6 and not the 1000 px that were dragged.
        editor.setSize (1000, 524);
        drag (editor.overviewEdge, { 0.0f, 1000.0f });      // as far as it goes: 60 %
        EXPECT_EQ (editor.getOverviewHeight (500), 300);
        EXPECT_EQ (editor.overview.getHeight(), 296);
        EXPECT_FLOAT_EQ (e.context.options.overviewShare, 0.6f);

        doubleClick (editor.overviewEdge);
        EXPECT_FLOAT_EQ (editor.overviewShare, 0.25f);
        EXPECT_FLOAT_EQ (e.context.options.overviewShare, 0.25f);
    }

    TEST (DocumentEditorLayout, StripRulerAndScrollBar)
    {
        Editor e ([] (AppContext::Options& o) { o.showOverview = false; o.showInspector = false; });
        // A single sample is the shortest document that is not empty; the scroll bar must still
        // get a range that is not empty.
        auto& editor = e.open (makeDocument (1, 1, 44100.0));
        EXPECT_EQ (editor.scrollBar.getMinimumRangeLimit(), 0.0);
        EXPECT_EQ (editor.scrollBar.getMaximumRangeLimit(), 1.0);

        // The expected numbers add up from fixed sizes: 34 px of amplitude scale on the left, a
        // 22-px ruler on top, a 14-px scroll bar and a 24-px status strip at the bottom. That
        // leaves 1000 - 34 = 966 px across and 560 - 24 - 22 - 14 = 500 px down for the waveform.
        EXPECT_EQ (editor.ruler.getBounds(), juce::Rectangle<int> (34, 0, 966, 22));
        EXPECT_EQ (editor.tracksButton.getBounds(), juce::Rectangle<int> (6, 1, 22, 20));
        EXPECT_EQ (editor.scrollBar.getBounds(), juce::Rectangle<int> (34, 536 - 14, 966, 14));
        EXPECT_EQ (editor.amplitudeScale.getBounds(), juce::Rectangle<int> (0, 22, 34, 500));
        EXPECT_EQ (editor.waveform.getBounds(), juce::Rectangle<int> (34, 22, 966, 500));

        // Lower than the 24-px strip, so the main area would come out at -4 px. It has to stop at
        // zero, and the waveform has to accept empty bounds.
        editor.setSize (1000, 20);      // all status strip
        EXPECT_EQ (editor.mainHeight, 0);
        EXPECT_TRUE (editor.waveform.getBounds().isEmpty());
    }

    TEST (DocumentEditorLayout, RulerSelectsByClickAndDrag)
    {
        Editor e ([] (AppContext::Options& o) { o.showOverview = false; o.showInspector = false; });
        // The length is chosen so that 96600 samples over the 966-px waveform give exactly 100
        // samples a pixel, which makes the positions below easy to read.
        auto& editor = e.open (makeDocument (1, 96600, 44100.0));
        auto& ruler = editor.ruler;
        ASSERT_DOUBLE_EQ (editor.timeline.samplesPerPixel, 100.0);      // 966 px for the whole document
        ASSERT_DOUBLE_EQ (editor.timeline.viewStart, 0.0);

        // 20 px left of the ruler would be sample -2000; it is limited to the document's start,
        // giving an empty selection at 0.
        ruler.mouseDown (mouseEvent (ruler, { -20.0f, 5.0f }, { -20.0f, 5.0f }));
        EXPECT_EQ (editor.getDocument().getSelection(), juce::Range<juce::int64> (0, 0));

        ruler.mouseDown (mouseEvent (ruler, { 500.0f, 5.0f }, { 500.0f, 5.0f }));
        // The drag goes to the left of the press, so the ends are swapped to keep the range in
        // order. Half pixels count: 200.5 * 100 = 20050.
        ruler.mouseDrag (mouseEvent (ruler, { 200.5f, 5.0f }, { 500.0f, 5.0f }));
        EXPECT_EQ (editor.getDocument().getSelection(), juce::Range<juce::int64> (20050, 50000));
    }

    //==============================================================================
    TEST (DocumentEditorHistory, StepsBackToSettledSelectionsWithTheirViews)
    {
        Editor e;
        auto& editor = e.open (makeDocument (1, 441000, 44100.0));
        auto& document = editor.getDocument();
        // Records the state at opening as the first of the three entries counted at the end.
        editor.recordSelection();

        document.setSelection ({ 1000, 2000 });     // A
        editor.timeline.setView (500.0, 10.0);
        editor.recordSelection();
        document.setSelection ({ 5000, 6000 });     // B, not settled yet
        editor.timeline.setView (4000.0, 20.0);
        // A selection enters the history only after it has been left alone for a while; the
        // running timer shows that B is still waiting.
        EXPECT_TRUE (editor.settleTimer.isTimerRunning());

        // If B were not recorded first, there would be nothing to step forward to. The timer has
        // to stop as well, so that it does not record the selection that the step itself sets.
        editor.stepSelectionHistory (false);        // records B first, then goes back to A
        EXPECT_EQ (document.getSelection(), juce::Range<juce::int64> (1000, 2000));
        EXPECT_DOUBLE_EQ (editor.timeline.viewStart, 500.0);
        EXPECT_DOUBLE_EQ (editor.timeline.samplesPerPixel, 10.0);
        EXPECT_FALSE (editor.settleTimer.isTimerRunning());

        editor.stepSelectionHistory (true);
        EXPECT_EQ (document.getSelection(), juce::Range<juce::int64> (5000, 6000));
        EXPECT_DOUBLE_EQ (editor.timeline.viewStart, 4000.0);

        // Once the timer is at rest there are still just the opening state, A and B: stepping back
        // and forth has added no entries.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! editor.settleTimer.isTimerRunning(); }, 2000));
        EXPECT_EQ (editor.selectionHistory.getEntries().size(), 3u);
    }

    TEST (DocumentEditorPanes, NudgeMovesTheTranscriptByWholeSamples)
    {
        Editor e;
        auto& editor = e.open (makeDocument (1, 441000, 44100.0));
        auto& document = editor.getDocument();
        document.setTranscript (document.getState()->audio, { { { 0, 100 }, "first", 1.0f }, { { 44100, 50000 }, "second", 1.0f } },
                                "Transcript", 0);

        // 0.05 s at 44100 Hz is 2205 samples. The second item moves as a whole, from 44100 to
        // 41895. The first would start at -2205, so it is held at 0 and keeps at least one sample
        // instead of vanishing or becoming invalid.
        editor.nudgeTranscript (-0.05);
        const auto* lane = document.getTranscript (0);
        ASSERT_NE (lane, nullptr);
        ASSERT_EQ (lane->items.size(), 2u);
        EXPECT_EQ (lane->items[0].range.getStart(), 0);
        EXPECT_GE (lane->items[0].range.getLength(), 1);
        EXPECT_EQ (lane->items[1].range, juce::Range<juce::int64> (44100 - 2205, 50000 - 2205));

        // The nudge buttons are placed during layout, so it is run again now that there is a
        // transcript. They end exactly where the annotation lanes begin.
        editor.resized();
        EXPECT_TRUE (editor.nudgeEarlierButton.isVisible());
        EXPECT_EQ (editor.nudgeLaterButton.getRight(), editor.annotationLanes.getX());
        EXPECT_EQ (editor.nudgeLaterButton.getWidth(), 17);
        EXPECT_EQ (editor.nudgeLaterButton.getHeight(), 18);
    }

    TEST (DocumentEditorPanes, TrackHeadersFollowTheOptionUntilChosen)
    {
        Editor e ([] (AppContext::Options& o) { o.showTrackHeaders = false; });
        auto& editor = e.open (makeDocument (2, 44100, 44100.0));
        EXPECT_FALSE (editor.trackHeaders.isVisible());
        EXPECT_EQ (editor.ruler.getX(), 34);

        editor.toggleTrackHeadersHere();
        EXPECT_TRUE (editor.trackHeaders.isVisible());
        // The headers push the ruler to the right by their own width: 34 + 176 = 210.
        EXPECT_EQ (editor.ruler.getX(), 210);
        EXPECT_EQ (editor.trackHeaders.getWidth(), 176);

        auto options = e.context.options;
        options.showTrackHeaders = false;
        e.context.setOptions (options);
        // The condition is never true, so this dispatches messages for the whole time and lets a
        // change notice from setOptions() reach the editor before the check. The result is of no
        // interest.
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_TRUE (editor.trackHeaders.isVisible());

        // Four channels open with headers although the option is off, unlike the stereo document
        // above. This call also destroys the first editor, so its reference must not be used any
        // more.
        EXPECT_TRUE (e.open (makeDocument (4, 100, 44100.0)).trackHeaders.isVisible());
    }

    TEST (DocumentEditorOpening, CachedTranscriptAndChordsOfAnUneditedFile)
    {
        Editor e;
        const auto file = makeSine (e.fixture.folder);
        // The key is made from the file as it is on disk, so the file has to be complete before
        // this and must not be written again before it is opened.
        const auto key = TranscriptCache::getKey (file);
        ASSERT_TRUE (TranscriptCache::save (key, { { { 0, 4410 }, "hello", 1.0f } }, 44100.0, 441000, "m"));
        // An entry with keys but no chords. It must not put a keys lane into the document, as the
        // findLane() check below shows.
        ChordCache::Entry keysOnly;
        keysOnly.keys = { { { 0, 441000 }, "C major", 1.0f } };
        ASSERT_TRUE (ChordCache::save (key, keysOnly, 44100.0, 441000));

        auto& editor = e.openFile (file);
        const auto* lane = editor.getDocument().getTranscript (0);
        ASSERT_NE (lane, nullptr);
        EXPECT_EQ (lane->items.size(), 1u);
        // Cached results are put in without a history step, so opening a file neither offers an
        // undo nor marks the document as edited.
        EXPECT_TRUE (editor.getDocument().getHistory().empty());
        EXPECT_FALSE (editor.getDocument().isEdited());
        EXPECT_EQ (editor.getDocument().getState()->annotations.findLane (AnnotationLane::Kind::keys, 0), nullptr);

        ChordCache::Entry both = keysOnly;
        both.chords = { { { 0, 44100 }, "C", 1.0f } };
        ASSERT_TRUE (ChordCache::save (key, both, 44100.0, 441000));
        auto& again = e.openFile (file);
        // The state is held in a variable of its own so that the reference into its annotations
        // stays valid for the checks below.
        const auto annotationsState = again.getDocument().getState();
        const auto& annotations = annotationsState->annotations;
        EXPECT_NE (annotations.findLane (AnnotationLane::Kind::chords, 0), nullptr);
        EXPECT_NE (annotations.findLane (AnnotationLane::Kind::keys, 0), nullptr);
        EXPECT_FALSE (again.getDocument().isEdited());
        EXPECT_EQ (again.waveform.getMarkerLaneHeight(), 33);
    }

    TEST (DocumentEditorOpening, ShowsTheVolumeOfTheMixOrTheMainAudio)
    {
        Editor e ([] (AppContext::Options& o) { o.showAutomationOnOpen = true; });
        auto& plain = e.open (makeDocument (2, 1000, 44100.0));
        // The optional tells "no automation shown" apart from showing parameter 0, which a plain
        // comparison with 0 would blur.
        EXPECT_EQ (plain.getDocument().getShownAutomation (0), std::optional<AutomationParam> (AutomationParam (0)));

        auto withTrack = makeDocument (2, 1000, 44100.0);
        withTrack->addTrack ("Voice", EditList::silence (1, 44100.0, 1000), false);
        auto& mixed = e.open (std::move (withTrack));
        // With an added track the volume shown belongs to the mix, which is addressed by the
        // lowest int, while a document without tracks uses 0 for its main audio.
        EXPECT_EQ (mixed.getDocument().getShownAutomation (std::numeric_limits<int>::min()),
                   std::optional<AutomationParam> (AutomationParam (0)));
    }

    TEST (DocumentEditorOpening, UndoAndRedoOfABakedSpeedMoveTheTransport)
    {
        test::TempFolder logs;
        Diagnostics::start (logs.get(), "test", "0");
        {
            Editor e;
            auto& editor = e.open (makeDocument (1, 44100, 44100.0));
            auto& document = editor.getDocument();
            auto& transport = *e.context.transport;

            document.insertSilence (0, 100);
            // The record is set by hand here. It ties the history step of the insertion to the
            // resulting state and to the speed and pitch from before it, 1.5 and 2.0. Undoing that
            // step has to bring these back, and redoing it has to return to 1.0 and 0.0.
            editor.bakedTransport = BakedTransport { 0, 1, document.getState(), 1.5, 2.0, false };
            document.undo();
            EXPECT_DOUBLE_EQ (transport.getSpeed(), 1.5);
            EXPECT_DOUBLE_EQ (transport.getPitch(), 2.0);
            document.redo();
            EXPECT_DOUBLE_EQ (transport.getSpeed(), 1.0);
            EXPECT_DOUBLE_EQ (transport.getPitch(), 0.0);

            document.undo();
            // A new edit after the undo replaces the redo step. The history position matches the
            // record again but the state does not, so the record has to be dropped, and the
            // transport keeps the speed that the undo restored.
            document.insertSilence (0, 5);          // the same position with another state
            EXPECT_FALSE (editor.bakedTransport.has_value());
            EXPECT_DOUBLE_EQ (transport.getSpeed(), 1.5);
        }
        Diagnostics::stop();

        const auto log = logs.file (Diagnostics::logFileName).loadFileAsString();
        // The text stops after the first digit of the pitch, so the check does not depend on how
        // many decimals are logged.
        EXPECT_TRUE (log.contains ("Undone: the transport's speed and pitch as they were (1.50, 2"));
        EXPECT_TRUE (log.contains ("Redone: the transport's speed and pitch normal"));
    }

    //==============================================================================
    TEST (DocumentEditorClose, KeepsTheInsertsOfAnAudioFileButNotSharedOnes)
    {
        for (auto shared : { false, true })
        {
            Editor e ([shared] (AppContext::Options& o) { o.sharedInserts = shared; });
            test::TestHost host (e.context);
            // The host supplies the value to be kept for the chain, so the test recognises it
            // later without loading a plugin.
            host.insertsSetup = [] (InsertChain&) { return juce::var ("the chain with its windows"); };
            const auto file = makeSine (e.fixture.folder);
            auto& editor = e.openFile (file);
            EXPECT_EQ (editor.getDocument().isInsertsShared(), shared);
            // Called for its effect and not its result: the document needs an insert chain for the
            // close to have something to keep.
            editor.getDocument().getInserts();
            // Closing is what stores the chain. Shared inserts do not belong to a single file, so
            // for them nothing may be stored under it.
            e.editor.reset();
            EXPECT_EQ (KeptInserts::load (file), shared ? juce::var() : juce::var ("the chain with its windows")) << shared;
            // KeptInserts is reached through static functions and outlives the editor, so the
            // entry is replaced with an empty one to leave nothing behind for later tests.
            KeptInserts::keep (file, {});
        }
    }

    TEST (DocumentEditorClose, LogsOnlyASlowClose)
    {
        test::TempFolder logs;
        Diagnostics::start (logs.get(), "test", "0");
        {
            Editor e;
            // This close has no work to wait for and must leave no line in the log; the count of
            // one at the end covers it.
            e.open (makeDocument (1, 44100, 44100.0));
            e.editor.reset();

            auto& editor = e.open (makeDocument (1, 44100, 44100.0));
            std::atomic<bool> started { false };
            editor.analysePool.addJob ([&] (const JobQueue::ShouldExit&)
            {
                started = true;
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
            });
            // Waits until the job is really running. A job still in the queue might be dropped at
            // the close, which would then be quick and log nothing, whereas a running one holds
            // the close up for its 300 ms.
            while (! started)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            e.editor.reset();
        }
        Diagnostics::stop();

        juce::StringArray lines;
        lines.addLines (logs.file (Diagnostics::logFileName).loadFileAsString());
        juce::StringArray closes;
        for (auto& line : lines)
            if (line.contains ("Closing a document ("))
                closes.add (line);

        // Prints the whole log on failure, which shows whether the slow close was missing or the
        // quick one was logged as well.
        ASSERT_EQ (closes.size(), 1) << lines.joinIntoString ("\n");
        // 44100 samples at 44100 Hz are one second; decimals after the 1 are left open.
        EXPECT_TRUE (closes[0].contains ("Closing a document (1"));
        EXPECT_TRUE (closes[0].contains (" s long) took a while: song analysis "));
        // The line has to name each step of the close with its time, so that a slow one can be
        // told from the rest. The times themselves vary with the machine and are not checked.
        for (auto step : { "song analysis ", ", transcription ", ", content analysis ", ", inserts ", ", preview " })
            EXPECT_TRUE (closes[0].contains (step)) << closes[0];
    }
}

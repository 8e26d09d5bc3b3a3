/*
 * Keeps one document's window in step with its document, timeline, transport and options. The
 * constructor adds the views, wires their callbacks, loads cached analysis and only then registers
 * as a listener; the destructor first stops background work and then undoes those registrations.
 * Change callbacks refresh what they affect and call wake(), which starts a 20 Hz timer that polls
 * moving things such as the playback position and stops itself when nothing moves. User actions in
 * the views pass through the wired callbacks to the playback, tool and assistant helpers or to the
 * command manager.
 */
#include "editor/DocumentEditor.h"
#include "editor/DocumentLayoutParts.h"

#include "analysis/ChordCache.h"
#include "analysis/TranscriptCache.h"
#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/Profiling.h"
#include "audio/Transport.h"
#include "document/Diagnostics.h"
#include "document/Localization.h"
#include "plugins/InsertChain.h"
#include "controls/plugins/PluginUI.h"
#include "controls/ShortcutForwarder.h"

namespace varn
{
    namespace
    {
        // A selection has to stay unchanged this long before it enters the selection history;
        // every change outside history stepping restarts the wait.
        constexpr int settleMs = 400;
        // The longest the destructor waits for each of its two thread pools, so a stuck job can
        // hold up a close by this much per pool.
        constexpr int poolWaitMs = 10000;


        // Gives x, y, width and height in screen coordinates, parted by spaces, such as "10 20 300
        // 40".
        juce::String boundsText (const juce::Component& c)
        {
            const auto b = c.getScreenBounds();
            return juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " "
                   + juce::String (b.getHeight());
        }

        bool anyMouseButtonDown()
        {
            return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
        }

        /** Times the steps of a close, each as its time since the previous step. */
        class StepTimer
        {
        public:
            void step (const juce::String& name)
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                // With steps ending 30 ms and 50 ms after the start, the list reads 30 ms and 20
                // ms, while total() goes on counting from the start.
                steps.add (name + " " + juce::String (juce::roundToInt (now - last)) + " ms");
                last = now;
            }

            double total() const        { return juce::Time::getMillisecondCounterHiRes() - start; }
            juce::String list() const   { return steps.joinIntoString (", "); }

        private:
            // Declared before last, which is initialised from it; members are initialised in the
            // order of declaration.
            const double start = juce::Time::getMillisecondCounterHiRes();
            double last = start;
            juce::StringArray steps;
        };
    }

    //==============================================================================
    DocumentEditor::DocumentEditor (AppContext& c, std::unique_ptr<Document> d)
        : context (c),
          document (std::move (d)),
          unitsButton (c),
          viewButtons (c.commandManager, ViewButtons::Group::lanes),
          inspectorButtons (c.commandManager, ViewButtons::Group::sections, [this] { return inspector.isVisible(); }),
          overview (c, *document, timeline),
          ruler (c, *document, timeline),
          tracksButton (c.commandManager, "layers", tr ("Tracks"),
                        { CommandIds::newTrack, CommandIds::newMonoTrack, CommandIds::newStereoTrack,
                          CommandIds::addTrackFromFile, CommandIds::deleteTrack, CommandIds::combineTracks, 0,
                          CommandIds::showTrackHeaders }),
          trackHeaders (*document),
          inspector (c, *document),
          amplitudeScale (*document, timeline),
          waveform (c, *document, timeline),
          annotationLanes (*document, timeline),
          transcriber (*document, c.scratch),
          analyser (*document)
    {
        // The views in the initialiser list were built on *document, so the pointer must stay the
        // same for as long as they live.
        jassert (document != nullptr);
        // An open document is the message thread's, wherever it was read.
        document->takeOver();

        // 1-3
        setWantsKeyboardFocus (true);
        setOpaque (true);
        context.attachDocument (*document);
        automationWriter = std::make_unique<AutomationWriter> (context, *document);
        shortcutForwarder = std::make_unique<ShortcutForwarder> (context, true);

        // 4: the inserts kept for an audio file opened on its own
        if (! document->isProject() && context.host().hasInsertWindows() && ! document->isInsertsShared())
            context.restoreDocumentInserts (*document, PluginUI::loadKeptInserts (document->getFile()), document->getFile(), false);

        // 5
        timeline.setDocumentLength (document->getState()->audio.getLength());
        // The stored zoom is applied before the editor listens to the timeline. From then on
        // changeListenerCallback() writes changes back under the same key.
        timeline.setVerticalZoom ((float) context.getSettings().getDoubleValue ("verticalZoom", 1.0));

        // 6
        addAndMakeVisible (unitsButton);
        addAndMakeVisible (selectionReadout);
        addAndMakeVisible (viewButtons);
        addAndMakeVisible (inspectorButtons);
        inspectorButtons.onLayoutChanged = [this] { resized(); };
        addAndMakeVisible (amplitudeScale);
        // addChildComponent() adds a view hidden, unlike addAndMakeVisible(). The track headers,
        // the Inspector and the overview get their visibility from the options or from
        // wantsTrackHeaders().
        addChildComponent (trackHeaders);
        addChildComponent (inspector);
        inspector.setVisible (context.options.showInspector);

        // 7
        trackHeaders.setVisible (wantsTrackHeaders());

        // 8-10
        const auto styleLabel = [] (juce::Label& label, juce::uint32 colour)
        {
            label.setFont (StatusLook::font());
            label.setColour (juce::Label::textColourId, juce::Colour (colour));
            // A scale of 1 keeps JUCE from squeezing the text sideways when the label is too
            // narrow.
            label.setMinimumHorizontalScale (1.0f);
        };
        styleLabel (levelLabel, 0xffc4c7cc);
        levelLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        levelLabel.setTooltip (tr ("Click to Normalize"));
        addAndMakeVisible (levelLabel);

        styleLabel (rateLabel, StatusLook::dim);
        rateLabel.setBorderSize ({});
        rateLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        rateLabel.setTooltip (tr ("Click to Convert Sample Rate"));
        selectionReadout.setTooltip (tr ("Double-click to set the selection"));
        addAndMakeVisible (rateLabel);

        styleLabel (statusLabel, StatusLook::dim);
        statusLabel.setBorderSize ({});
        addAndMakeVisible (statusLabel);

        // 11
        addChildComponent (overview);
        addChildComponent (overviewEdge);
        addChildComponent (inspectorEdge);
        // Copies of the two layout options, which applyOptions() compares with the current ones to
        // see whether a new layout is needed.
        overviewShare = context.options.overviewShare;
        inspectorWidth = context.options.inspectorWidth;

        // 12
        addAndMakeVisible (ruler);
        addAndMakeVisible (tracksButton);
        addAndMakeVisible (waveform);
        addAndMakeVisible (annotationLanes);

        // 13
        for (auto* button : { &nudgeEarlierButton, &nudgeLaterButton })
        {
            // A click on these buttons must not take the keyboard focus away from the editor.
            button->setWantsKeyboardFocus (false);
            addChildComponent (*button);
        }
        nudgeEarlierButton.setTooltip (tr ("Move the transcript 0.05 s earlier"));
        nudgeLaterButton.setTooltip (tr ("Move the transcript 0.05 s later"));
        nudgeEarlierButton.setConnectedEdges (juce::Button::ConnectedOnRight);
        nudgeLaterButton.setConnectedEdges (juce::Button::ConnectedOnLeft);

        // 14
        juce::WeakReference<DocumentEditor> weak (this);
        // The function handed over here can be called after this editor is gone, so it holds a
        // weak reference and gives an empty string once the editor is deleted or not showing.
        Profiling::setLayoutSource ([weak]() -> juce::String
        {
            auto* editor = weak.get();
            if (editor == nullptr || ! editor->isShowing())
                return {};
            return "waveform " + boundsText (editor->waveform) + ", markers " + juce::String (18) + ", overview "
                   + (editor->overview.isVisible() ? boundsText (editor->overview) : juce::String ("none"));
        });

        // 15
        annotationLanes.setLanesShown (context.options.showTranscriptLane, context.options.showProblemsLane);

        // 16
        settleTimer.callback = [this] { recordSelection(); };
        // Started here as well, so the selection the document opens with becomes the first history
        // entry if nothing changes it.
        settleTimer.startTimer (settleMs);

        // 17
        for (int k = 0; k < 5; ++k)
            shownProblems[(size_t) k] = context.getSettings().getBoolValue ("showProblems" + Problem::getName ((Problem::Kind) k), true);

        // 7, 14, 15, 18, 19: every callback of the views, the Inspector, the analyser and the transcriber
        wireCallbacks();
        overview.analyser = &analyser;
        overview.repaint();
        updateAnalysisDisplay();

        // 20-21
        loadCachedAnalysis();
        // The editor isn't listening to the document yet, so a transcript loaded from the cache
        // sends no callback here and the status has to be refreshed by hand.
        updateTranscriptStatus();

        // 22-23
        scrollBarListener = std::make_unique<ScrollBarListener> (timeline);
        // The scroll bar keeps a plain pointer to this listener, so the destructor takes it off
        // before the owning pointer is destroyed.
        scrollBar.addListener (scrollBarListener.get());
        scrollBar.setAutoHide (false);
        scrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff5a6378));
        scrollBar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::black);
        addAndMakeVisible (scrollBar);
        trackScroller = std::make_unique<TrackScroller> (timeline);
        addChildComponent (*trackScroller);

        // 24
        if (document->getAllShownAutomation().empty() && context.options.showAutomationOnOpen)
            document->setShownAutomation (hasMixTrack (*document->getState()) ? std::numeric_limits<int>::min() : 0,
                                          AutomationParam (0));

        // 25
        document->addListener (this);
        // Listening begins only after the setup above, so no callback reaches a half-built editor.
        // Each registration here needs its counterpart in the destructor.
        timeline.addChangeListener (this);
        context.timeUnitChanged.addChangeListener (this);
        context.optionsChanged.addChangeListener (this);
        context.deviceManager.addChangeListener (this);
        if (context.transport != nullptr)
            context.transport->stateChanged.addChangeListener (this);
        commandsWatch = std::make_unique<CommandStatusWatch> (context.commandManager, [this] { wake(); });

        // 26
        applyOptions();
        updateStatus();
        // Started without asking whether anything moves: timerCallback() updates the display once
        // and then stops the timer if isMoving() says no.
        startTimerHz (20);
        // Setting the size triggers the first layout, so it comes after all the child components
        // have been added.
        setSize (1000, 560);
    }

    //==============================================================================
    DocumentEditor::~DocumentEditor()
    {
        StepTimer steps;
        // Raised before any waiting, so work that shares these flags can see that the editor is
        // closing while the pools are still being emptied.
        jobFlags->closing = true;

        // Asks running jobs to stop and waits for them, because the members they may use are
        // destroyed after this body.
        analysePool.removeAllJobs (true, poolWaitMs);
        steps.step ("song analysis");
        transcriber.stop();
        steps.step ("transcription");
        analyser.stop();
        steps.step ("content analysis");

        // The plug-in window goes before the inserts it may be showing are forgotten below.
        pluginWindow.reset();
        automationWriter.reset();

        // Shared inserts are left alone: they are neither stored for the file nor forgotten by the
        // host.
        if (! document->isInsertsShared())
        {
            auto chain = document->getExistingInserts();
            if (chain != nullptr && ! document->isProject() && document->getFile().existsAsFile())
            {
                // The setup has to be read before forgetInserts() below. The host is asked first
                // and the chain itself serves when there is no InsertChain for it. The constructor
                // loads the kept setup again when the same audio file is opened on its own.
                const auto ownChain = InsertChain::existingOf (*document);
                const auto setup = ownChain != nullptr ? context.host().getInsertsSetup (*ownChain) : chain->getSetup();
                PluginUI::keepInserts (document->getFile(), setup);
            }
            if (chain != nullptr)
                if (auto ownChain = InsertChain::existingOf (*document))
                    context.host().forgetInserts (*ownChain);
        }
        steps.step ("inserts");

        // Raised before the wait, so a preview that compares its own number with this one finds
        // itself out of date at once.
        ++jobFlags->previewGeneration;
        previewPool.removeAllJobs (true, poolWaitMs);
        steps.step ("preview");

        // Only a close that has taken more than 200 ms so far is logged, together with the list
        // that shows which step was slow.
        if (steps.total() > 200.0)
        {
            const auto audioState = document->getState();
            const auto& audio = audioState->audio;
            // Without a sample rate the length is given as 0 and the division is skipped. For
            // example, 441000 samples at 44100 Hz are 10 seconds.
            const auto seconds = audio.getSampleRate() > 0.0 ? (double) audio.getLength() / audio.getSampleRate() : 0.0;
            Diagnostics::log ("Closing a document (" + juce::String (seconds) + " s long) took a while: " + steps.list());
        }

        // The transport outlives this editor, so it has to hear about both documents while they
        // still exist, the preview first if there is one.
        if (auto* transport = context.transport.get())
        {
            if (previewDocument != nullptr)
                transport->documentClosing (*previewDocument);
            transport->documentClosing (*document);
        }

        commandsWatch.reset();
        if (context.transport != nullptr)
            context.transport->stateChanged.removeChangeListener (this);
        context.optionsChanged.removeChangeListener (this);
        context.deviceManager.removeChangeListener (this);
        context.timeUnitChanged.removeChangeListener (this);
        timeline.removeChangeListener (this);
        document->removeListener (this);
        scrollBar.removeListener (scrollBarListener.get());

        // Makes every weak reference to this editor return null from here on, before the members
        // are destroyed, so a late callback that checks its reference does nothing.
        masterReference.clear();
    }

    //==============================================================================
    void DocumentEditor::wireCallbacks()
    {
        // Callbacks held by the editor's own members capture plain this, because they can't
        // outlive it. Those given to the mixer or to the message queue use a weak reference
        // instead.
        inspectorButtons.sectionApplies = [this] (const juce::String& key)
        {
            return key != "Video" || (document->fileSettings.format == "Video" && document->fileSettings.movieFile != juce::File());
        };

        waveform.onShowMarker = [this] (int id, bool focus)
        {
            showInspectorFor ("Marker", [id, focus] (Inspector& i) { i.editMarker (id, focus); });
        };
        waveform.onShowRegion = [this] (int id, bool focus)
        {
            showInspectorFor ("Region", [id, focus] (Inspector& i) { i.editRegion (id, focus); });
        };
        waveform.onAutomationMenu = [this] (int source) { trackHeaders.showAutomationMenu (source); };

        waveform.onDoubleClickPlay = [this] { playback.play (false); };
        waveform.onRepairClick = [this] (int64 position, int channel, double samplesPerPixel)
        {
            tools.repairClickAt (position, channel, samplesPerPixel);
        };
        levelLabel.onClick = [this] { tools.runProcess (context.processRegistry.indexOf ("NORM")); };
        rateLabel.onClick = [this] { tools.changeSampleRate (true); };
        selectionReadout.onDoubleClick = [this] (int field) { setSelectionDialog (field); };
        // A plain click plays from that position. Any other click only stops playback, and only if
        // it is this document that is playing. The transport is used without a null check there,
        // so isPlayingThis() must be true only when there is one.
        overview.onClick = [this] (int64 position, bool plainClick)
        {
            if (plainClick)
                playback.playFrom (position);
            else if (playback.isPlayingThis())
                context.transport->stop();
        };

        amplitudeScale.onDoubleClick = [this] { toggleTrackHeadersHere(); };
        amplitudeScale.markerLaneHeight = [this] { return waveform.getMarkerLaneHeight(); };

        annotationLanes.onHeightChanged = [this] { resized(); };
        annotationLanes.onFixProblem = [this] (const Problem& problem)
        {
            tools.fixProblemList ({ problem }, Problem::getFixOneName (problem.kind), {}, {});
        };
        // No kind means all kinds. The list comes from getShownProblems(), so problems of a kind
        // the user has hidden are not fixed, even by the command for all of them.
        annotationLanes.onFixProblems = [this] (std::optional<Problem::Kind> kind)
        {
            std::vector<Problem> problems;
            for (auto& p : getShownProblems())
                if (! kind || p.kind == *kind)
                    problems.push_back (p);
            tools.fixProblemList (std::move (problems), kind ? Problem::getFixName (*kind) : TRANS ("Fix All Problems"), {}, {});
        };

        annotationLanes.onMouseUp = [this]
        {
            if (auto* transport = context.transport.get())
                transport->selectionSettled (*document);
        };

        trackHeaders.onDoubleClick = [this] { toggleTrackHeadersHere(); };
        trackHeaders.onMoveTool = [this] { context.commandManager.invokeDirectly (CommandIds::moveTool, false); };
        trackHeaders.onShowAutomationOnOpen = [this] (bool shown)
        {
            // Leaves early when nothing would change, which spares every listener of the options a
            // needless update.
            if (shown == context.options.showAutomationOnOpen)
                return;
            auto options = context.options;
            options.showAutomationOnOpen = shown;
            context.setOptions (options);
        };
        trackHeaders.getMarkerLaneHeight = [this] { return waveform.getMarkerLaneHeight(); };
        trackHeaders.getTrackScroll = [this] { return timeline.trackScroll; };
        trackHeaders.onWheel = [this] (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
        {
            // Zero or less means there is nothing to scroll, and jlimit() needs an upper bound
            // that isn't below its lower one.
            const auto largest = waveform.getMaxTrackScroll();
            if (largest <= 0)
                return;
            // A wheel step of -0.25 adds 100 to the scroll. From 100 that gives 200, or 150 if
            // that is the largest; a step of 0.25 from 100 gives 0.
            const auto scroll = juce::jlimit (0, largest, timeline.trackScroll - juce::roundToInt (wheel.deltaY * 400.0f));
            if (scroll != timeline.trackScroll)
            {
                timeline.trackScroll = scroll;
                // Sent only on a real change; the timeline's listeners, this editor among them,
                // then update themselves.
                timeline.sendChangeMessage();
            }
        };
        trackHeaders.getHeardPosition = [this] { return playback.getHeardPosition(); };
        trackHeaders.getTrackLevels = [this] (Range range)
        {
            // Without playback of this document the map is empty, so levels of another document
            // never appear in these headers.
            return playback.isPlayingThis() ? context.transport->getLevels().getRecent (range)
                                       : std::map<std::pair<int, int>, float>();
        };
        trackHeaders.getMixChannelCount = [this] { return playback.isPlayingThis() ? context.transport->getMixMeterChannels() : 0; };
        trackHeaders.getMeterBallistics = [this]
        {
            return std::make_pair (context.options.meterRiseMs, context.options.meterFallDbPerSecond);
        };
        trackHeaders.getOutputLayout = [this]
        {
            return context.transport != nullptr ? context.transport->getOutputLayout() : OutputLayout();
        };
        trackHeaders.getMainOutputs = [this]
        {
            return context.transport != nullptr ? context.transport->getMainOutputs (*document) : std::vector<std::vector<int>>();
        };
        trackHeaders.onOutputLayoutChosen = [this] (const OutputLayout& layout) { context.setOutputLayout (layout); };
        trackHeaders.getOutputChannelNames = [this]
        {
            return context.transport != nullptr ? context.transport->getOutputChannelNames() : juce::StringArray();
        };
        trackHeaders.getActiveOutputs = [this]
        {
            // There may be no open audio device, and then no output counts as active.
            auto* device = context.deviceManager.getCurrentAudioDevice();
            return device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger();
        };
        trackHeaders.onAudioSettings = [this] { context.commandManager.invokeDirectly (CommandIds::audioSettings, true); };
        trackHeaders.getFadeSnapDistance = [this]
        {
            // The snap distance is 20 ms or four pixels, whichever is more. At 48000 Hz, 20 ms is
            // 960 samples: with 100 samples per pixel it beats the 400 of four pixels, but with
            // 1000 samples per pixel the result is 4000.
            const auto rate = document->getState()->audio.getSampleRate();
            return (int64) std::max (rate * 0.02, timeline.samplesPerPixel * 4.0);
        };

        document->getMixer()->onChange = [weak = juce::WeakReference<DocumentEditor> (this)]
        {
            if (auto* editor = weak.get())
            {
                editor->trackHeaders.mixerChanged();
                editor->waveform.repaint();
                editor->overview.wake();
                // A mixer change can alter the loudest level, so the known one is dropped before
                // updateStatus() runs, and wake() lets the timer go on until a new one is there.
                editor->maxLevelKnown = false;
                editor->updateStatus();
                editor->wake();
            }
        };

        nudgeEarlierButton.onClick = [this] { nudgeTranscript (-0.05); };
        nudgeLaterButton.onClick = [this] { nudgeTranscript (0.05); };

        analyser.onChange = [this]
        {
            updateAnalysisDisplay();
            reanalysisArrived();
            maybeTranscribeAutomatically();
            maybeAnalyseOnOpen();
            overview.repaint();
        };

        transcriber.onChange = [this]
        {
            // Once the run has delivered its end: its thread may still be winding down.
            if (! transcriber.isTranscribing() && ! pendingTranscriptions.empty())
            {
                // Each notification starts at most one waiting source. The start goes through the
                // message queue, so this callback has returned before the next run begins.
                const auto source = pendingTranscriptions.front();
                pendingTranscriptions.pop_front();
                if (auto model = SpeechRecognizer::findInstalledModel())
                    juce::MessageManager::callAsync ([weak = juce::WeakReference<DocumentEditor> (this), model = *model, source]
                    {
                        if (auto* editor = weak.get())
                            editor->startTranscribing (model, source);
                    });
            }
            updateTranscriptStatus();
            maybeAnalyseOnOpen();
        };

        inspector.onAssistantModel = [this] (const juce::String& model)
        {
            auto options = context.options;
            options.assistantModel = model;
            context.setOptions (options);
        };
        inspector.onShowProblemKind = [this] (Problem::Kind kind, bool shown)
        {
            // The kind is used as an index into shownProblems, so a value outside the array is
            // ignored.
            if ((int) kind < 0 || (int) kind >= (int) shownProblems.size())
                return;
            shownProblems[(size_t) kind] = shown;
            // This is the key the constructor reads, built from the kind's name, so the choice
            // holds for documents opened later.
            context.getSettings().setValue ("showProblems" + Problem::getName (kind), shown);
            updateAnalysisDisplay();
        };
        inspector.onFixProblems = [this] (std::optional<Problem::Kind> kind)
        {
            // Uses the handler of the annotation lanes, so both places fix the same list under the
            // same name.
            if (annotationLanes.onFixProblems)
                annotationLanes.onFixProblems (kind);
        };
        inspector.onSelectionSettled = [this]
        {
            if (auto* transport = context.transport.get())
                transport->selectionSettled (*document);
        };
        const auto selectRange = [this] (Range range)
        {
            document->setSelection (range);
            const auto visible = timeline.getVisibleRange();
            // The view moves only if part of the range is out of sight, and then puts its start a
            // third of the width from the left. With 100 samples per pixel and a width of 900, a
            // start at 100000 gives a view from 70000; a start at 10000 is held at 0.
            if (! visible.contains (range))
                timeline.setView (std::max ((double) range.getStart() - timeline.samplesPerPixel * timeline.width / 3.0, 0.0),
                                  timeline.samplesPerPixel);
        };
        inspector.onSelectRange = selectRange;
        inspector.onSelectWords = selectRange;
        inspector.onShowPosition = [this] (int64 position)
        {
            // Brings a hidden position to the middle: at 100 samples per pixel and a width of 900,
            // position 100000 gives a view from 55000. The zoom stays as it is.
            if (! timeline.getVisibleRange().contains (position))
                timeline.setView (std::max ((double) position - timeline.samplesPerPixel * timeline.width * 0.5, 0.0),
                                  timeline.samplesPerPixel);
        };
        inspector.getPausedPosition = [this] { return playback.pausedAt; };
        inspector.onShowMatches = [this] (const std::vector<Range>& ranges)
        {
            annotationLanes.matches = ranges;
            annotationLanes.repaint();
        };
        inspector.onDeleteSelection = [this] { context.commandManager.invokeDirectly (CommandIds::deleteSelection, false); };
        inspector.onReanalyze = [this] { context.commandManager.invokeDirectly (CommandIds::reanalyze, false); };
        inspector.onReturnFocus = [this] { grabKeyboardFocus(); };
        inspector.onTranscribe = [this] { transcribe(); };
        inspector.onAnalyzeTempo = [this] { analyzeTempo(); };
        inspector.onGenerate = [this] (const Inspector::GenerateRequest& request) { assistant.generateAudio (request, false); };
        inspector.onAuditionVersion = [this] (int n) { assistant.auditionGenerated (n); };
        inspector.onUseVersion = [this] (int n) { assistant.useGenerated (n); };
        inspector.onAsk = [this] (const juce::String& text)
        {
            // A comparison still open is closed with its changes kept before the new request is
            // applied, since the request works on the document as it then stands.
            assistant.endComparison (true);
            assistant.applyRequest (text);
        };
        inspector.onCompare = [this] (bool before) { assistant.compareChanges (before); };
        inspector.onKeepChanges = [this] { assistant.endComparison (true); };
        inspector.onUndoChanges = [this] { assistant.endComparison (false); };
        trackHeaders.onDuckUnder = [this] (int target, int guide, const juce::String& name) { tools.duckUnder (target, guide, name); };
    }

    void DocumentEditor::loadCachedAnalysis()
    {
        const auto& file = document->getFile();
        // Cached results are looked up by file and describe its audio as stored, so they are of no
        // use for a project, a missing file or a document that already has edits.
        if (document->isProject() || ! file.existsAsFile() || document->isEdited())
            return;

        const auto state = document->getState();
        const auto& audio = state->audio;
        // Key and audio are remembered before anything is loaded, so they are set even when the
        // cache has no entry for the file.
        transcriptCacheKey = TranscriptCache::getKey (file);
        transcriptCacheAudio = audio;

        if (auto words = TranscriptCache::load (transcriptCacheKey, audio.getSampleRate(), audio.getLength()))
            document->setTranscript (audio, std::move (*words), "Transcript", 0);

        if (! context.options.findChordsOnOpen)
            return;
        auto entry = ChordCache::load (transcriptCacheKey, audio.getSampleRate(), audio.getLength());
        if (! entry || entry->chords.empty())
            return;

        // The state is fetched again because setTranscript() may have replaced it. Building on the
        // earlier one would lose the transcript just added.
        auto copy = *document->getState();
        copy.annotations.addLane ("Chords", AnnotationLane::Kind::chords, std::move (entry->chords), 0);
        if (! entry->keys.empty())
            copy.annotations.addLane ("Keys", AnnotationLane::Kind::keys, std::move (entry->keys), 0);
        document->applyAsOpened (std::move (copy));
    }

    //==============================================================================
    void DocumentEditor::documentChanged (Document&)
    {
        // Undo and redo are recognised from the history position alone. Say an edit took the
        // history from 4 to 5 and reset the transport's speed and pitch. Back at 4, the old speed
        // and pitch return and undone is set; at 5 again, they go back to normal and undone is
        // cleared. The undone flag keeps each switch from happening twice at the same position.
        const auto position = document->getHistoryPosition();
        if (bakedTransport)
        {
            auto& baked = *bakedTransport;
            if (position == baked.historyBefore && ! baked.undone)
            {
                baked.undone = true;
                if (auto* transport = context.transport.get())
                    transport->setSpeed (baked.speed, baked.pitch);
                Diagnostics::log ("Undone: the transport's speed and pitch as they were (" + juce::String (baked.speed, 2)
                                  + ", " + juce::String (baked.pitch) + ")");
            }
            else if (position == baked.historyAfter && baked.undone)
            {
                // After an undo, a different edit can end at the same position. The state tells
                // the two apart, and if it isn't the remembered result the record is dropped, so
                // later undos leave the transport alone.
                if (document->getState() == baked.result)
                {
                    baked.undone = false;
                    if (auto* transport = context.transport.get())
                        transport->setSpeed (1.0, 0.0);
                    Diagnostics::log ("Redone: the transport's speed and pitch normal");
                }
                else
                {
                    bakedTransport.reset();
                }
            }
        }

        // The comparison moves through the history itself, with switching set while it does. Any
        // other move away from the position it shows means the user has gone on, so it ends.
        if (assistant.comparison != nullptr && ! assistant.comparison->switching && position != assistant.comparison->shownPosition())
        {
            assistant.comparison.reset();
            inspector.setAskComparison ({});
        }

        if (trackHeaders.isVisible() != wantsTrackHeaders())
        {
            trackHeaders.setVisible (wantsTrackHeaders());
            resized();
        }

        // Edited audio may have another maximum. Clearing this before wake() keeps the timer going
        // until the new level is known.
        maxLevelKnown = false;
        wake();
        timeline.setDocumentLength (document->getState()->audio.getLength());
        updateScrollBar();
        updateTrackScroll();
        updateStatus();
        commandStatusChanged();
    }

    void DocumentEditor::selectionChanged (Document&)
    {
        if (trackHeaders.isVisible() != wantsTrackHeaders())
        {
            trackHeaders.setVisible (wantsTrackHeaders());
            resized();
        }
        // A paused position belongs to the selection it was paused in, so any change of selection
        // discards it.
        playback.pausedAt.reset();
        context.selectionMoved.sendChangeMessage();
        wake();
        // Steps through the history set the selection too. Recording those as new entries would
        // disturb the history being walked, so the timer isn't restarted then. This needs
        // setSelection() to call back before stepSelectionHistory() returns.
        if (! steppingHistory)
            settleTimer.startTimer (settleMs);
        updateStatus();
        updateTranscriptStatus();

        // A drag changes the selection many times, and refreshing all commands each time would be
        // costly. The refresh waits until a 100 ms poll finds the button up, then runs once and
        // ends the poll.
        if (anyMouseButtonDown())
        {
            commandsAfterDrag.callback = [this]
            {
                if (anyMouseButtonDown())
                    return;
                commandsAfterDrag.stopTimer();
                commandStatusChanged();
            };
            commandsAfterDrag.startTimer (100);
        }
        else
        {
            commandStatusChanged();
        }
    }

    void DocumentEditor::fileChanged (Document&)
    {
        // A save under another format changes the bit depth and format the status line shows.
        updateStatus();
        commandStatusChanged();
    }

    void DocumentEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        wake();
        // For a transport change it is enough that the timer runs, because its callback updates
        // the status and positions. The layout and scroll updates below aren't needed.
        if (context.transport != nullptr && source == &context.transport->stateChanged)
            return;
        if (source == &context.timeUnitChanged)
        {
            unitsButton.repaint();
            resized();
        }
        if (source == &context.optionsChanged)
            applyOptions();
        if (source == &context.deviceManager)
            trackHeaders.mixerChanged();
        if (source == &timeline)
        {
            auto& settings = context.getSettings();
            // The timeline also reports scrolling, so the setting is written only when the zoom
            // differs. Both sides are compared as float, the type the timeline holds, so rounding
            // of the stored double doesn't count as a change.
            if ((float) settings.getDoubleValue ("verticalZoom", 1.0) != timeline.verticalZoom)
                settings.setValue ("verticalZoom", (double) timeline.verticalZoom);
        }

        updateScrollBar();
        updateTrackScroll();
        updateStatus();
    }

    void DocumentEditor::timerCallback()
    {
        // Zero means that no note is showing; otherwise this is the time in milliseconds at which
        // the note ends and the normal status returns.
        if (statusNoteUntil != 0 && juce::Time::getMillisecondCounter() >= statusNoteUntil)
        {
            statusNoteUntil = 0;
            updateStatus();
        }
        if (playback.isPlayingThis() || playback.pausedAt || ! maxLevelKnown)
            updateStatus();

        const auto heard = playback.getHeardPosition();
        inspector.setHeardPosition (heard);
        waveform.setHeardPosition (heard);

        // The pitch is polled and compared with the last one seen, so the waveform is redrawn only
        // when it has changed.
        if (auto* transport = context.transport.get(); transport != nullptr && transport->getPitch() != lastPitch)
        {
            lastPitch = transport->getPitch();
            waveform.repaint();
        }

        inspector.setAnalysisBusy (analyser.isAnalysing() || analyser.getPendingRequests() > 0
                                   || analysePool.getNumJobs() > 0 || reanalysing);

        // The track headers and the amplitude scale ask for this height to line up with the
        // waveform, so a new height means that all of them have to be drawn again.
        if (const auto height = waveform.getMarkerLaneHeight(); height != markerLaneHeight)
        {
            markerLaneHeight = height;
            trackHeaders.resized();
            trackHeaders.repaint();
            amplitudeScale.repaint();
            waveform.repaint();
        }

        // Checked last, so the final state is still shown before the timer rests.
        if (! isMoving())
            stopTimer();
    }

    // Has to cover whatever timerCallback() must follow by polling, or the display would freeze
    // halfway. An unknown maximum level counts only if there is audio; otherwise an empty document
    // could keep the timer running for good.
    bool DocumentEditor::isMoving() const
    {
        return statusNoteUntil != 0 || playback.isPlayingThis() || playback.getHeardPosition().has_value()
            || (! maxLevelKnown && document->getState()->audio.getLength() > 0)
            || analyser.isAnalysing() || analyser.getPendingRequests() > 0 || analysePool.getNumJobs() > 0 || reanalysing;
    }

    void DocumentEditor::wake()
    {
        // Starting a running timer again would reset its countdown, so frequent calls could keep
        // putting off the next tick.
        if (! isTimerRunning())
            startTimerHz (20);
    }

    void DocumentEditor::commandStatusChanged()
    {
        context.commandManager.commandStatusChanged();
    }

    //==============================================================================
    void DocumentEditor::applyOptions()
    {
        // Runs at the end of construction and after each change of the options, so it must work
        // whether or not anything differs.
        const auto& options = context.options;
        document->blendSettings = options.blend;
        inspector.setAssistantModels (getAssistantModels(), options.assistantModel);

        annotationLanes.setLanesShown (options.showTranscriptLane, options.showProblemsLane);
        waveform.setChordsShown (options.showChords);
        if (problemsLaneShown != options.showProblemsLane)
        {
            problemsLaneShown = options.showProblemsLane;
            waveform.repaint();
        }

        // A new layout is made only if a view appears or disappears or one of the two sizes has
        // changed. The stored sizes are updated first, because resized() runs at the end of this
        // block.
        if (overview.isVisible() != options.showOverview || trackHeaders.isVisible() != wantsTrackHeaders()
            || overviewShare != options.overviewShare || inspectorWidth != options.inspectorWidth)
        {
            overviewShare = options.overviewShare;
            inspectorWidth = options.inspectorWidth;
            overview.setVisible (options.showOverview);
            trackHeaders.setVisible (wantsTrackHeaders());
            resized();
        }

        maybeTranscribeAutomatically();
        analyser.setFindsProblems (options.findProblems);
        overview.repaint();
        waveform.repaint();
    }

    std::vector<Problem> DocumentEditor::getShownProblems()
    {
        // Keeps the analyser's order and returns copies. A kind outside the array counts as not
        // shown.
        std::vector<Problem> shown;
        for (auto& p : analyser.getProblems())
            if ((int) p.kind >= 0 && (int) p.kind < (int) shownProblems.size() && shownProblems[(size_t) p.kind])
                shown.push_back (p);
        return shown;
    }

    void DocumentEditor::updateAnalysisDisplay()
    {
        const auto current = analyser.getCurrent();
        // Also pending when no current result exists, even if nothing is running. The Inspector
        // then gets the latest result together with this flag.
        const auto pending = analyser.isAnalysing() || analyser.getPendingRequests() > 0 || current == nullptr;
        inspector.setAnalysis (analyser.getLatest(), pending);

        const auto shown = getShownProblems();
        annotationLanes.setProblems (shown);
        waveform.setProblems (shown);

        const auto speechFound = current != nullptr && ! current->speechRanges.empty();
        // The Inspector gets every problem along with the flags for the kinds, so it can offer the
        // hidden ones too; the lanes and the waveform get only the filtered list.
        inspector.setProblems (analyser.getProblems(), pending, speechFound, shownProblems);
    }

    //==============================================================================
    void DocumentEditor::recordSelection()
    {
        // The timer repeats by nature, so stopping it here makes each settled selection one entry.
        // The view's start and zoom are stored with it for stepSelectionHistory() to restore.
        settleTimer.stopTimer();
        selectionHistory.record (document->getSelection(), { timeline.viewStart, timeline.samplesPerPixel });
        commandStatusChanged();
    }

    void DocumentEditor::stepSelectionHistory (bool forward)
    {
        // A selection that hasn't settled yet is recorded first; otherwise stepping away would
        // lose it.
        if (settleTimer.isTimerRunning() || selectionHistory.differsFromCurrent (document->getSelection()))
            recordSelection();

        if (auto entry = selectionHistory.step (forward))
        {
            // Set only for this scope and put back on leaving it, so that selectionChanged() can
            // tell a step from a new selection.
            const juce::ScopedValueSetter<bool> stepping (steppingHistory, true);
            // The document may be shorter now than when the entry was recorded. With a length of
            // 1000, an entry from 800 to 1200 is selected as 800 to 1000.
            const auto length = std::max<int64> (0, document->getState()->audio.getLength());
            const auto start = std::max<int64> (0, entry->first.getStart());
            const auto end = std::max (start, std::min (length, entry->first.getEnd()));
            document->setSelection ({ std::min (start, end), end });
            timeline.setView (entry->second.viewStart, entry->second.samplesPerPixel);
        }
        commandStatusChanged();
    }

    //==============================================================================
    void DocumentEditor::filesDropped (const juce::StringArray& files, int x, int y)
    {
        // The position is relative to the editor, as are the bounds of its child. Files dropped on
        // visible track headers each become a track of this document; dropped anywhere else, they
        // go to onOpenFiles as one list, or nowhere if no handler is set.
        if (trackHeaders.isVisible() && trackHeaders.getBounds().contains (x, y))
        {
            for (auto& path : files)
                tools.addTrackFromFile (juce::File (path));
            return;
        }
        if (onOpenFiles)
            onOpenFiles (files);
    }
}

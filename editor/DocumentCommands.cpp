#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "audio/Transport.h"
#include "document/Snap.h"
#include "editor/ScriptEnvironment.h"
#include "plugins/BounceProcess.h"
#include "plugins/InsertChain.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "ui/dialogs/Alerts.h"
#include "ui/dialogs/LoopTuner.h"
#include "ui/dialogs/ProgressRunner.h"
#include "ui/dialogs/TimeForms.h"

namespace varn
{
    namespace
    {
        namespace Id = CommandIds;
        using int64 = juce::int64;

        /** The values the enabling rules share, taken once per query. */
        struct CommandState
        {
            bool busy = false, emptySelection = true, noAudio = true, hasLoop = false, clipboardAudio = false;
            int tool = 0;
        };

        bool hasActiveInserts (const Document& document)
        {
            const auto inserts = document.getExistingInserts();
            return inserts != nullptr && ! inserts->isBypassAll() && ! inserts->getSetup().isVoid();
        }

        bool isFirstProcess (int id)    { return id >= CommandIds::firstProcess && id < 0x30000; }
    }

    //==============================================================================
    juce::ApplicationCommandTarget* DocumentEditor::getNextCommandTarget()
    {
        return juce::JUCEApplication::getInstance();
    }

    void DocumentEditor::getAllCommands (juce::Array<juce::CommandID>& commands)
    {
        commands.addArray (getDocumentCommands());
        const auto count = (int) context.processRegistry.getDescriptions().size();
        for (int n = 0; n < count; ++n)
            commands.add (CommandIds::firstProcess + n);
    }

    void DocumentEditor::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
    {
        const auto state = document->getState();
        const auto& audio = state->audio;
        const auto selection = document->getSelection();
        const auto& markers = state->markers;

        CommandState s;
        s.busy = processing;
        s.emptySelection = selection.isEmpty();
        s.noAudio = audio.getLength() == 0;
        s.hasLoop = markers.loop.has_value();
        s.clipboardAudio = context.clipboard.audio.getLength() != 0;
        s.tool = context.options.tool;
        const auto hasTracks = ! state->tracks.empty();
        const auto showsAutomation = ! document->getAllShownAutomation().empty();

        if (isFirstProcess (id))
        {
            const auto& descriptions = context.processRegistry.getDescriptions();
            const auto n = (size_t) (id - CommandIds::firstProcess);
            if (n >= descriptions.size())
                return;
            info.setInfo (TRANS (descriptions[n].title), descriptions[n].title, "DSP", 0);
            info.setActive (! s.busy && ! s.noAudio);
            return;
        }

        if (! getDocumentCommands().contains (id))
            return;
        getVarnCommandInfo (id, info);

        const auto free = ! s.busy;
        const auto withAudio = free && ! s.noAudio;
        const auto withSelection = free && ! s.emptySelection;
        const auto mainTargeted = document->isTrackTargeted (0);
        auto active = free;

        switch (id)
        {
            case Id::saveAs:
                if (document->isProject())
                    info.shortName = TRANS ("Save As Audio File...");
                break;
            case Id::saveACopyAs:
                if (document->isProject())
                    info.shortName = TRANS ("Save A Copy As Audio File...");
                break;
            case Id::documentFromSelection:
            case Id::cut: case Id::copy: case Id::silence: case Id::crop:
            case Id::insertionPointAtStart: case Id::insertionPointAtEnd:
            case Id::fitSelection: case Id::loopThisSelection: case Id::newRegion:
                active = withSelection;
                break;
            case Id::exportRegions:
                active = free && (! markers.regions.empty() || ! markers.markers.empty());
                break;
            case Id::undo:
            {
                const auto& undo = document->getUndoManager();
                active = free && undo.canUndo();
                info.shortName = undo.canUndo() ? TRANS ("Undo {0}").replace ("{0}", undo.getUndoDescription()) : TRANS ("Undo");
                break;
            }
            case Id::redo:
            {
                const auto& undo = document->getUndoManager();
                active = free && undo.canRedo();
                info.shortName = undo.canRedo() ? TRANS ("Redo {0}").replace ("{0}", undo.getRedoDescription()) : TRANS ("Redo");
                break;
            }
            case Id::paste: case Id::insert: case Id::replace:
                active = free && s.clipboardAudio;
                break;
            case Id::pasteMarkersOnly:
            {
                const auto& clip = context.clipboard.markers;
                active = free && (! clip.markers.empty() || ! clip.regions.empty() || clip.loop.has_value());
                break;
            }
            case Id::deleteSelection:
                active = free && (! s.emptySelection || s.tool == 2);
                if (s.tool == 2 && hasTracks)
                    info.shortName = TRANS ("Delete Block");
                else if (s.tool == 1 && showsAutomation)
                    info.shortName = TRANS ("Delete Automation Points");
                break;
            case Id::selectAll: case Id::markersFromTempo:
            case Id::transcribe: case Id::convertSampleRate: case Id::modifySampleRate: case Id::findPeak:
            case Id::repairClicks: case Id::stripSilence: case Id::threshold: case Id::autoDefineTracks:
            case Id::guessTempo: case Id::findSongStructure: case Id::reanalyze:
            case Id::playSelection:
                active = withAudio;
                break;
            case Id::selectLoop: case Id::goToLoopStart: case Id::goToLoopEnd:
            case Id::nudgeLoopBackward: case Id::nudgeLoopForward:
            case Id::nudgeLoopBackwardToZero: case Id::nudgeLoopForwardToZero:
                active = free && s.hasLoop;
                break;
            case Id::deleteAutomationPoints:
                active = withSelection && document->hasShownBreakpoints (selection);
                break;
            case Id::deleteExceptAudio:
                active = withSelection && markers.hasAnythingIn (selection);
                break;
            case Id::markersToRegions:
                active = free && ! markers.markers.empty();
                break;
            case Id::nudgeMarkers:
                active = free && (! markers.markers.empty() || ! markers.regions.empty() || s.hasLoop);
                break;
            case Id::renameMarkersAndRegions:
                active = free && (! markers.markers.empty() || ! markers.regions.empty());
                break;
            case Id::playCompare:
            {
                const auto* transport = context.transport.get();
                const auto* playing = transport != nullptr && transport->isPlaying() ? transport->getDocument() : nullptr;
                active = withAudio && playing != nullptr && playing != document.get() && playing != previewDocument.get();
                break;
            }
            case Id::playPause:
                active = withAudio;
                info.shortName = isPlayingThis() ? TRANS ("Pause") : TRANS ("Play");
                break;
            case Id::bounce:
                active = withAudio && hasActiveInserts (*document);
                break;
            case Id::denoiseAI: case Id::separateStems:
                active = withAudio && audio.getNumChannels() <= 2 && mainTargeted;
                break;
            case Id::removeTranscript:
            {
                const auto source = document->getTranscriptSource();
                active = free && (document->getTranscript (document->getShownTranscriptSource()) != nullptr
                                  || (transcriber.isTranscribing() && transcriber.getSource() == source));
                break;
            }
            case Id::fixPlosives: case Id::fixSibilance: case Id::fixAllProblems: case Id::silenceDamagedAudio:
                active = withAudio && mainTargeted;
                break;
            case Id::deleteTrack:
            {
                const auto count = std::count_if (document->getSelectedTracks().begin(), document->getSelectedTracks().end(),
                                                  [] (int t) { return t != 0; });
                active = free && count > 0;
                info.shortName = count > 1 ? TRANS ("Delete Tracks") : TRANS ("Delete Track");
                break;
            }
            case Id::convertToMono:
                active = withAudio && (audio.getNumChannels() != 1 || hasTracks);
                break;
            case Id::convertToStereo:
                active = withAudio && (audio.getNumChannels() != 2 || hasTracks);
                break;
            case Id::mix: case Id::voiceoverDucking:
                active = withAudio && s.clipboardAudio;
                break;
            case Id::crossfadeLoop:
                active = withAudio && s.hasLoop;
                break;
            case Id::loopTuner:
                active = withAudio && (s.hasLoop || ! s.emptySelection);
                break;
            case Id::perpetualLooper:
                active = withAudio && s.hasLoop && audio.getNumChannels() <= 2;
                break;
            case Id::repairClick:
                active = withSelection && mainTargeted && audio.getSampleRate() * 0.02 >= (double) selection.getLength();
                break;
            case Id::combineTracks:
                active = withAudio && document->getTracksToCombine().size() > 1;
                break;
            case Id::previousSelection: case Id::nextSelection:
            {
                const auto forward = id == Id::nextSelection;
                const auto pending = settleTimer.isTimerRunning() || selectionHistory.differsFromCurrent (selection);
                active = free && (selectionHistory.canStep (forward)
                                  || (! forward && pending && ! selectionHistory.getEntries().empty()));
                break;
            }
            default:
                break;
        }
        info.setActive (active);
    }

    //==============================================================================
    bool DocumentEditor::perform (const InvocationInfo& invocation)
    {
        const auto id = invocation.commandID;
        if (isFirstProcess (id))
        {
            if (id - CommandIds::firstProcess >= (int) context.processRegistry.getDescriptions().size())
                return false;
            runProcess (id - CommandIds::firstProcess);
            return true;
        }
        if (! getDocumentCommands().contains (id))
            return false;

        const auto state = document->getState();
        const auto selection = document->getSelection();
        const auto length = state->audio.getLength();
        const auto rate = state->audio.getSampleRate();
        const auto& markers = state->markers;
        auto* transport = context.transport.get();
        const auto visible = timeline.getVisibleRange();
        const auto select = [this] (int64 start, int64 end) { document->setSelection ({ start, end }); };

        const auto stopPlaying = [this, transport]
        {
            if (transport != nullptr)
                transport->stop();
            pausedAt.reset();
        };

        const auto toMarker = [&] (bool forward)
        {
            const auto p = getNextBoundary (markers, length, forward ? selection.getEnd() : selection.getStart(), forward);
            select (p, p);
            if (! visible.contains (p))
                goTo (p);
            inspector.showMarkerAt (p);
        };

        const auto section = [&] (bool forward, bool extend)
        {
            if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
                dynamic_cast<juce::TextEditor*> (focused) != nullptr)
            {
                focused->moveKeyboardFocusToSibling (forward && ! extend);
                return;
            }
            const auto range = getNextSection (markers, length, selection, forward, extend);
            select (range.getStart(), range.getEnd());
            inspector.showRegionSelected (range);
            auto p = forward ? range.getEnd() : range.getStart();
            if (visible.contains (range.getStart()) && (visible.contains (p) || p == length))
                return;
            if ((double) range.getLength() < timeline.samplesPerPixel * (double) timeline.width)
                p = range.getStart() + range.getLength() / 2;
            goTo (p);
        };

        const auto newTrack = [&] (int channels)
        {
            const auto name = TRANS ("Track {0}").replace ("{0}", juce::String ((int) state->tracks.size() + 1));
            const auto track = document->addTrack (name, EditList::silence (channels, rate, length), false);
            document->setSelectedTracks ({ track });
        };

        juce::String error;
        switch (id)
        {
            case Id::close:
                if (onClose)
                    onClose();
                break;

            case Id::save:          save (nullptr); break;
            case Id::saveAs:        saveAs (nullptr, false); break;
            case Id::saveACopyAs:   saveAs (nullptr, true); break;
            case Id::saveAsProject: saveAsProject (nullptr); break;
            case Id::exportRegions: exportRegions(); break;
            case Id::share:         share (findShareAnchor()); break;

            case Id::documentFromSelection:
                if (onNewDocument)
                {
                    auto clip = document->copy (selection);
                    onNewDocument (std::make_unique<Document> (std::move (clip.audio), std::move (clip.markers)));
                }
                break;

            case Id::undo:  document->undo(); break;
            case Id::redo:  document->redo(); break;
            case Id::cut:   cutToClipboard(); break;
            case Id::copy:  copyToClipboard ({}); break;
            case Id::paste: pasteFromClipboard (PasteMode::Paste); break;
            case Id::insert: pasteFromClipboard (PasteMode::Insert); break;
            case Id::replace: pasteFromClipboard (PasteMode::Replace); break;
            case Id::pasteMarkersOnly:
                document->pasteMarkers (context.clipboard, selection.getStart(), TRANS ("Paste Markers"));
                break;

            case Id::deleteSelection:
            {
                const auto tool = context.options.tool;
                if (tool == 2 && ! state->tracks.empty())
                {
                    if (! document->deleteBlocks (selection, TRANS ("Delete Block")))
                        getLookAndFeel().playAlertSound();
                }
                else if (tool == 1 && ! document->getAllShownAutomation().empty())
                {
                    if (! document->deleteShownBreakpoints (selection, TRANS ("Delete Automation Points")))
                        getLookAndFeel().playAlertSound();
                }
                else
                {
                    const Document::ScopedScriptLine line (*document, "delete");
                    if (! document->erase (selection, TRANS ("Delete"), error) && error.isNotEmpty())
                        showError (TRANS ("Unable to Delete"), error);
                }
                break;
            }

            case Id::silence:
            {
                const Document::ScopedScriptLine line (*document, "silence");
                if (! document->silence (selection, error) && error.isNotEmpty())
                    showError (TRANS ("Unable to Silence"), error);
                break;
            }

            case Id::insertSilence:
                if (refuseOnSomeChannels (TRANS ("Insert Silence")))
                    break;
                askForDuration (TRANS ("Insert Silence"), TRANS ("Length"), context, rate, (int64) rate,
                                [weak = juce::Component::SafePointer<DocumentEditor> (this), rate] (int64 amount)
                                {
                                    if (weak == nullptr || amount <= 0)
                                        return;
                                    auto& doc = *weak->document;
                                    const Document::ScopedScriptLine line (doc, "insert silence " + Script::formatLength (amount, rate));
                                    doc.insertSilence (doc.getSelection().getStart(), amount);
                                },
                                false);
                break;

            case Id::insertTone:
                showToneDialog();
                break;

            case Id::crop:
            {
                if (refuseOnSomeChannels (TRANS ("Crop")))
                    break;
                {
                    const Document::ScopedScriptLine line (*document, "crop");
                    document->crop (selection);
                }
                timeline.showRange ({ 0, std::max<int64> (timeline.documentLength, 0) });
                break;
            }

            case Id::selectAll:  select (0, std::max<int64> (length, 0)); break;
            case Id::insertionPointAtStart:
            case Id::insertionPointAtEnd:
            {
                const auto p = id == Id::insertionPointAtStart ? selection.getStart() : selection.getEnd();
                select (p, p);
                if (! visible.contains (p))
                    goTo (p);
                break;
            }
            case Id::selectLoop:
                if (markers.loop)
                    select (markers.loop->range.getStart(), markers.loop->range.getEnd());
                break;
            case Id::deleteAutomationPoints:
                document->deleteShownBreakpoints (selection, TRANS ("Delete Automation Points"));
                break;
            case Id::deleteExceptAudio:  runLine ("delete except audio"); break;

            case Id::zoomIn:   timeline.zoomOnInsertionPoint (2.0, selection.getStart()); break;
            case Id::zoomOut:  timeline.zoomOnInsertionPoint (0.5, selection.getStart()); break;
            case Id::fitSelection:  timeline.showRange (selection); break;
            case Id::zoomOutAll:    timeline.showRange ({ 0, std::max<int64> (timeline.documentLength, 0) }); break;
            case Id::zoomToSampleStart:  zoomToSample (selection.getStart()); break;
            case Id::zoomToSampleEnd:    zoomToSample (selection.getEnd()); break;
            case Id::increaseVerticalZoom:
            case Id::decreaseVerticalZoom:
                timeline.setVerticalZoom (timeline.verticalZoom * (id == Id::increaseVerticalZoom ? 2.0f : 0.5f));
                waveform.repaint();
                break;

            case Id::markersToRegions:  runLine ("regions from markers"); break;
            case Id::nextSection:             section (true, false); break;
            case Id::previousSection:         section (false, false); break;
            case Id::extendToNextSection:     section (true, true); break;
            case Id::extendToPreviousSection: section (false, true); break;

            case Id::loopThisSelection:
            {
                const Document::ScopedScriptLine line (*document, "loop");
                document->setLoop (Loop { selection, Loop::forward }, TRANS ("Loop This Selection"));
                break;
            }
            case Id::newMarker:
            {
                const auto position = isPlayingThis() ? transport->getPosition() : selection.getStart();
                const Document::ScopedScriptLine line (*document, "marker at " + Script::formatTime (position, rate));
                document->addMarker (position, {});
                break;
            }
            case Id::newRegion:
            {
                const Document::ScopedScriptLine line (*document, "region");
                document->addRegion (selection, {});
                break;
            }

            case Id::goToSelectionStart:  goTo (selection.getStart()); break;
            case Id::goToSelectionEnd:    goTo (selection.getEnd()); break;
            case Id::goToLoopStart:
            case Id::goToLoopEnd:
                if (markers.loop)
                    goTo (id == Id::goToLoopStart ? markers.loop->range.getStart() : markers.loop->range.getEnd());
                break;
            case Id::goToTime:
                askForDuration (TRANS ("Go To"), TRANS ("Time"), context, rate, selection.getStart(),
                                [weak = juce::Component::SafePointer<DocumentEditor> (this)] (int64 time)
                                {
                                    if (weak == nullptr)
                                        return;
                                    const auto t = std::min (time, weak->document->getState()->audio.getLength());
                                    weak->document->setSelection ({ t, t });
                                    weak->goTo (t);
                                },
                                true);
                break;
            case Id::goToStart:  select (0, 0); goTo (0); break;
            case Id::goToEnd:    select (length, length); goTo (length); break;

            case Id::previousMarker:  toMarker (false); break;
            case Id::nextMarker:      toMarker (true); break;
            case Id::scrollLeft:
            case Id::scrollRight:
            {
                const auto step = 0.9 * timeline.samplesPerPixel * (double) timeline.width;
                timeline.setView (timeline.viewStart + (id == Id::scrollLeft ? -step : step), timeline.samplesPerPixel);
                break;
            }

            case Id::previousSelection:  stepSelectionHistory (false); break;
            case Id::nextSelection:      stepSelectionHistory (true); break;
            case Id::setSelection:       setSelectionDialog (0); break;
            case Id::nudgeLoopBackward:        nudgeLoop (false, false); break;
            case Id::nudgeLoopForward:         nudgeLoop (true, false); break;
            case Id::nudgeLoopBackwardToZero:  nudgeLoop (false, true); break;
            case Id::nudgeLoopForwardToZero:   nudgeLoop (true, true); break;

            case Id::stopAndGoToStart:
            {
                const auto wasPlaying = isPlayingThis();
                stopPlaying();
                if (! wasPlaying)
                {
                    select (0, 0);
                    goTo (0);
                }
                break;
            }
            case Id::stopAndExtendSelection:
                if (isPlayingThis())
                {
                    const auto p = transport->getPosition();
                    stopPlaying();
                    select (std::min (p, selection.getStart()), std::max (p, selection.getStart()));
                }
                break;
            case Id::playCompare:    playCompare(); break;
            case Id::playPause:      playPause(); break;
            case Id::playSelection:  play (true); break;

            case Id::bounce:
            {
                if (transport != nullptr)
                    transport->stop();
                auto chain = std::dynamic_pointer_cast<InsertChain> (document->getExistingInserts());
                if (chain == nullptr)
                    break;
                const auto found = state->automation.bySource.find (0);
                auto automation = found != state->automation.bySource.end() ? found->second : TrackAutomation();
                // The process refers to the chain, so the process holds it for as long as the render needs it.
                std::shared_ptr<AudioProcess> process (new BounceProcess (*chain, context.options.autoLatencyBounce, std::move (automation),
                                                                          selection.isEmpty() ? 0 : selection.getStart()),
                                                       [chain] (AudioProcess* p) { delete p; });
                runProcessInstance (process, {}, {}, {},
                                    [weak = juce::Component::SafePointer<DocumentEditor> (this)]
                                    {
                                        // Bypassed within the bounce's step, so Undo brings the inserts back.
                                        if (weak != nullptr)
                                            weak->document->setBypassAllWithLastEdit (true);
                                    });
                break;
            }

            case Id::removeTranscript:
            {
                const auto source = document->getTranscriptSource();
                if (transcriber.isTranscribing() && transcriber.getSource() == source)
                    transcriber.stop();
                pendingTranscriptions.erase (std::remove (pendingTranscriptions.begin(), pendingTranscriptions.end(), source),
                                             pendingTranscriptions.end());
                if (const auto* lane = document->getTranscript (document->getShownTranscriptSource()))
                    document->removeAnnotationLane (lane->id);
                updateTranscriptStatus();
                break;
            }

            case Id::newTrack:        newTrack (std::max (1, state->audio.getNumChannels())); break;
            case Id::newMonoTrack:    newTrack (1); break;
            case Id::newStereoTrack:  newTrack (2); break;

            case Id::loopTuner:
            {
                const auto range = markers.loop ? markers.loop->range : selection;
                showLoopTuner (context, *document, range,
                               [weak = juce::Component::SafePointer<DocumentEditor> (this), rate] (juce::Range<int64> tuned)
                               {
                                   if (weak != nullptr)
                                       weak->runLine ("loop " + Script::formatTime (tuned.getStart(), rate) + " to "
                                                      + Script::formatTime (tuned.getEnd(), rate));
                               });
                break;
            }

            case Id::fixPlosives:          fixProblems (Problem::plosive, {}); break;
            case Id::fixSibilance:         fixProblems (Problem::sibilance, {}); break;
            case Id::fixAllProblems:       fixProblems (std::nullopt, {}); break;
            case Id::silenceDamagedAudio:  fixProblems (Problem::damagedAudio, {}); break;
            case Id::renameMarkersAndRegions:  renameMarkers(); break;
            case Id::markersFromTempo:         markersFromTempo(); break;
            case Id::nudgeMarkers:             nudgeMarkers(); break;
            case Id::perpetualLooper:          perpetualLooper(); break;
            case Id::threshold:                findSounds (false); break;
            case Id::autoDefineTracks:         findSounds (true); break;
            case Id::voiceoverDucking:         voiceoverDucking(); break;
            case Id::transcribe:               transcribe(); break;
            case Id::guessTempo:               guessTempo(); break;
            case Id::findSongStructure:        findSongStructure(); break;
            case Id::reanalyze:                reAnalyze(); break;
            case Id::addTrackFromFile:
                fileChooser = std::make_unique<juce::FileChooser> (TRANS ("Add a track from a file"), juce::File(),
                                                                   context.audioFileIO.getReadableWildcard());
                fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                              | juce::FileBrowserComponent::canSelectMultipleItems,
                                          [weak = juce::Component::SafePointer<DocumentEditor> (this)] (const juce::FileChooser& chooser)
                                          {
                                              if (weak != nullptr)
                                                  for (auto& file : chooser.getResults())
                                                      weak->addTrackFromFile (file);
                                          });
                break;

            // Processes, repairs and conversions.
            case Id::convertSampleRate:  changeSampleRate (true); break;
            case Id::modifySampleRate:   changeSampleRate (false); break;
            case Id::findPeak:           findPeak(); break;
            case Id::mix:                mixClipboard(); break;
            case Id::crossfadeLoop:      crossfadeLoop(); break;
            case Id::stripSilence:       stripSilence(); break;
            case Id::repairClick:        repairClicks (true); break;
            case Id::repairClicks:       repairClicks (false); break;
            case Id::deleteTrack:        deleteSelectedTracks(); break;
            case Id::combineTracks:      combineTracks(); break;
            case Id::convertToMono:      convertChannelCount (1); break;
            case Id::convertToStereo:    convertChannelCount (2); break;

            default:
                // The analyses and AI tools whose operations are not built yet.
                break;
        }
        return true;
    }

    //==============================================================================
    void DocumentEditor::setSelectionDialog (int field)
    {
        const auto& audio = document->getState()->audio;
        askForSelection (context, audio.getSampleRate(), audio.getLength(), document->getSelection(),
                         [weak = juce::Component::SafePointer<DocumentEditor> (this)] (Range range)
                         {
                             if (weak == nullptr)
                                 return;
                             weak->document->setSelection (range);
                             weak->timeline.showRange (range.isEmpty() ? Range (range.getStart(), range.getStart() + 1) : range);
                         },
                         (SelectionField) field);
    }

    void DocumentEditor::nudgeLoop (bool forward, bool toZeroCrossing)
    {
        const auto state = document->getState();
        if (! state->markers.loop)
            return;
        auto loop = *state->markers.loop;
        if (const auto range = Snap::nudge (state->audio, loop.range, forward, toZeroCrossing))
        {
            loop.range = *range;
            document->setLoop (loop, forward ? TRANS ("Nudge Loop Forward") : TRANS ("Nudge Loop Backward"));
        }
    }

    bool DocumentEditor::refuseOnSomeChannels (const juce::String& actionName)
    {
        if (document->getSelectedChannels().empty())
            return false;
        const auto* focused = document->getTrackAudio (document->getChannelSource());
        const auto channels = focused != nullptr ? focused->getNumChannels() : document->getState()->audio.getNumChannels();
        showError (TRANS ("Unable to {0}").replace ("{0}", actionName),
                   channels == 2 ? TRANS ("This can't be done to just one side of a stereo document. Make a stereo selection and try again.")
                                 : TRANS ("This can't be done to just some of a document's channels. Select all of them and try again."));
        return true;
    }

    //==============================================================================
    void DocumentEditor::runLine (const juce::String& line)
    {
        juce::String error;
        if (auto step = Script::parseLine (line, context.processRegistry, error))
            runScript ({ *step });
        else
            showError (TRANS ("Unable to Run"), error);
    }

    void DocumentEditor::runScript (std::vector<ScriptStep> steps)
    {
        // The steps run on a private copy, so a long step never holds the message thread and a
        // cancel leaves the document as it was; the result goes in only over the state it began from.
        const auto seen = document->getState();
        const auto selection = document->getSelection();
        auto copy = std::make_shared<Document> (DocumentState (*seen));
        copy->setSelection (selection);
        auto failure = std::make_shared<juce::String>();
        auto clipboard = std::make_shared<Clip> (context.clipboard);

        runWithProgress (
            TRANS ("Running..."),
            [copy, steps, failure, clipboard, runner = makeScriptRunner (context, *clipboard)] (const std::function<bool (double)>& progress)
            {
                for (size_t i = 0; i < steps.size(); ++i)
                {
                    const auto slice = progressSlice (progress, (double) i / (double) steps.size(), 1.0 / (double) steps.size());
                    if (! runner.run (*copy, steps[i], slice, *failure))
                        return false;
                }
                return true;
            },
            [weak = juce::Component::SafePointer<DocumentEditor> (this), copy, steps, seen, failure] (bool done)
            {
                if (weak == nullptr)
                    return;
                if (! done)
                {
                    if (failure->isNotEmpty())
                        showError (TRANS ("Unable to Run"), *failure);
                    return;
                }
                auto& doc = *weak->document;
                if (doc.getState() != seen || copy->getHistory().empty())
                    return;

                juce::StringArray lines;
                for (const auto& step : steps)
                    lines.add (step.toText());
                const auto name = steps.size() == 1 ? copy->getHistory().back().name : TRANS ("Script");
                const Document::ScopedScriptLine line (doc, lines.joinIntoString ("\n"));
                doc.perform (name, *copy->getState(), copy->getSelection());
            });
    }
}

/*
 * Defines the editor's commands as one table, in which a row ties a command id to its label,
 * shortcut text, group, an optional enabling rule, an action and, for some, a lambda that adjusts
 * the label. The table is built on the first call of getCommandRows and then shared by every
 * editor, so rows capture nothing and receive the editor and its CommandContext as arguments.
 * Rules and label lambdas take a const editor and just read state; the changes happen in the
 * actions, which mostly hand over to an editor method or a helper object. A new command needs a
 * row here, and its rule should agree with what its action can handle.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "audio/Transport.h"
#include "plugins/InsertChain.h"

namespace varn
{
    namespace
    {
        namespace Id = CommandIds;
        using int64 = juce::int64;
        using Editor = DocumentEditor;
        using Context = DocumentEditor::CommandContext;
        using Info = juce::ApplicationCommandInfo;

        // Decides whether Bounce has something to do. Inserts count as active when they exist,
        // aren't bypassed as a whole and have a setup that isn't void; failing one of these
        // disables the command.
        bool hasActiveInserts (const Document& document)
        {
            // A null pointer stands for a document without inserts, so the null test has to come
            // first in the line below, before the two calls through the pointer.
            const auto inserts = document.getExistingInserts();
            return inserts != nullptr && ! inserts->isBypassAll() && ! inserts->getSetup().isVoid();
        }

        // The editor argument goes unused here, but it keeps the signature that the table expects,
        // so plain functions and lambdas can fill the same column. The flag is passed on as the
        // context worked it out. Rows that need more than a selection, such as Delete Automation
        // Points, test the same flag in a lambda of their own and add their condition.
        bool withSelection (const Editor&, const Context& c)  { return c.withSelection; }
        // Tests the flag alone, without asking for c.free. That makes it the rule for Play/Pause
        // and Play Selection as well as for many dialogs, so a stricter test added here would
        // reach all of those rows at once.
        bool withAudio (const Editor&, const Context& c)      { return c.withAudio; }
        // Serves the rows that select, visit or nudge the loop. Crossfade Loop and Perpetual
        // Looper pair hasLoop with withAudio in their own lambdas instead, and the second also
        // needs at most two channels: a stereo document with a loop passes, one with six channels
        // doesn't.
        bool withLoop (const Editor&, const Context& c)       { return c.free && c.hasLoop; }
        // Used by Paste, Insert and Replace. It doesn't ask for audio in the document, so an empty
        // document is no obstacle to pasting as far as this rule goes.
        bool withClipboard (const Editor&, const Context& c)  { return c.free && c.clipboardAudio; }
        // The rule for the four problem fixes, which need the main audio to be among the targets.
        // Repair Click asks for mainTargeted too, together with a selection no longer than rate *
        // 0.02: at a rate of 44100 that is 882 samples, so 882 passes and 883 doesn't.
        bool withMain (const Editor&, const Context& c)       { return c.withAudio && c.mainTargeted; }
        // Adds c.free to the audio test. Denoise and Separate into Stems use it, while Transcribe
        // makes do with withAudio, so swapping one rule for the other changes when a command can
        // be chosen.
        bool freeWithAudio (const Editor&, const Context& c)  { return c.free && c.withAudio; }
        // For Mix and Voiceover Ducking, which need audio on both sides: some in the document and
        // some on the clipboard. Compare withClipboard, where the document's side doesn't matter.
        bool withClipboardAudio (const Editor&, const Context& c) { return c.withAudio && c.clipboardAudio; }

        // Enables renaming when there is at least one marker or one region; either list may be
        // empty, but not both.
        bool withMarkersOrRegions (const Editor&, const Context& c)
        {
            // A loop on its own doesn't count here, since it is neither a marker nor a region.
            // Nudge Markers, which can also act when there is just a loop, therefore has its own
            // lambda that adds hasLoop.
            return c.free && (! c.state->markers.markers.empty() || ! c.state->markers.regions.empty());
        }

        // The list of selected tracks can hold 0 as well, which doesn't stand for a track that can
        // be deleted. Leaving it out keeps Delete Track disabled when 0 is the sole entry.
        bool countsAsTrack (int t) { return t != 0; }
    }

    //==============================================================================
    const std::vector<DocumentEditor::CommandRow>& DocumentEditor::getCommandRows()
    {
        // Rules and names that several rows share; static, so the rows' lambdas use them uncaptured.
        static const auto nameHistoryStep = [] (const Editor& e, bool redo, Info& info)
        {
            // Read afresh on each call, because the label has to follow the step that undo or redo
            // would take next, and that changes with each edit.
            const auto& undo = e.document->getUndoManager();
            // The description is asked for just when such a step exists; otherwise the plain word
            // is used. After a step described as "Crop" the label reads "Undo Crop", and once that
            // step is undone the redo label reads "Redo Crop". The placeholder is filled after
            // translation, so a language can put the description where its grammar wants it.
            if (redo)
                info.shortName = undo.canRedo() ? TRANS ("Redo {0}").replace ("{0}", undo.getRedoDescription()) : TRANS ("Redo");
            else
                info.shortName = undo.canUndo() ? TRANS ("Undo {0}").replace ("{0}", undo.getUndoDescription()) : TRANS ("Undo");
        };

        // Gives Save As and Save A Copy As a longer label in a project, where the words "Audio
        // File" set them apart from Save As Project.
        static const auto nameForProject = [] (const Editor& e, const char* name, Info& info)
        {
            // Outside a project info is left untouched, so the label from the row stays: "Save
            // As..." there, "Save As Audio File..." in a project. The name is an untranslated
            // literal and is looked up here, on each call, so it must match the key in the
            // translations.
            if (e.document->isProject())
                info.shortName = TRANS (name);
        };

        // Shared by Previous Selection and Next Selection, so that both judge the history in the
        // same way and differ by direction alone.
        static const auto canStepSelection = [] (const Editor& e, const Context& c, bool forward)
        {
            // True while the current selection isn't settled in the history yet: either the settle
            // timer is still running, or the selection differs from the history's current entry.
            const auto pending = e.settleTimer.isTimerRunning() || e.selectionHistory.differsFromCurrent (c.selection);
            // Going forward needs a real later entry. Going back is also allowed from a pending
            // selection, because the newest recorded entry is then already a step back. Say the
            // history holds just A and the user has moved on to B, which isn't recorded yet: there
            // is nothing before A, but Previous Selection can still return from B to A. With no
            // entries at all there is nowhere to go, hence the last test.
            return c.free && (e.selectionHistory.canStep (forward)
                              || (! forward && pending && ! e.selectionHistory.getEntries().empty()));
        };

        // Feeds both the rule and the label of Delete Track, so the command can't be enabled for
        // one number of tracks and named for another.
        static const auto chosenTracks = [] (const Editor& e)
        {
            // A reference into the document's own list, used just for the count below and not kept
            // beyond this call.
            const auto& chosen = e.document->getSelectedTracks();
            // A selection of 0, 2 and 5 counts as two and gives "Delete Tracks"; 0 and 2 count as
            // one and give "Delete Track"; 0 alone counts as none and disables the command.
            return std::count_if (chosen.begin(), chosen.end(), countsAsTrack);
        };

        // clang-format off
        static const std::vector<CommandRow> rows {
            //==========================================================================
            // File
            { Id::close, "Close", "Cmd+W", "File", nullptr, [] (Editor& e, const Context&) { if (e.onClose) e.onClose(); } },
            { Id::save, "Save", "Cmd+S", "File", nullptr, [] (Editor& e, const Context&) { e.saver.save (nullptr); } },
            { Id::saveAs, "Save As...", "Cmd+Shift+S", "File", nullptr, [] (Editor& e, const Context&) { e.saver.saveAs (nullptr, false); },
              [] (const Editor& e, const Context&, Info& info) { nameForProject (e, "Save As Audio File...", info); } },
            { Id::saveACopyAs, "Save A Copy As...", "Cmd+Option+S", "File", nullptr, [] (Editor& e, const Context&) { e.saver.saveAs (nullptr, true); },
              [] (const Editor& e, const Context&, Info& info) { nameForProject (e, "Save A Copy As Audio File...", info); } },
            { Id::saveAsProject, "Save As Project...", "", "File", nullptr, [] (Editor& e, const Context&) { e.saver.saveAsProject (nullptr); } },
            { Id::exportRegions, "Export Regions...", "", "File",
              [] (const Editor&, const Context& c) { return c.free && (! c.state->markers.regions.empty() || ! c.state->markers.markers.empty()); },
              [] (Editor& e, const Context&) { e.saver.exportRegions(); } },
            { Id::share, "Share...", "", "File", nullptr, [] (Editor& e, const Context&) { e.saver.share (e.saver.findShareAnchor()); } },
            { Id::documentFromSelection, "Document from Selection", "", "File", withSelection, [] (Editor& e, const Context& c) { e.newDocumentFromSelection (c.selection); } },

            //==========================================================================
            // Edit
            { Id::undo, "Undo", "Cmd+Z", "Edit", [] (const Editor& e, const Context& c) { return c.free && e.document->getUndoManager().canUndo(); },
              [] (Editor& e, const Context&) { e.document->undo(); },
              [] (const Editor& e, const Context&, Info& info) { nameHistoryStep (e, false, info); } },
            { Id::redo, "Redo", "Cmd+Y;Cmd+Shift+Z", "Edit", [] (const Editor& e, const Context& c) { return c.free && e.document->getUndoManager().canRedo(); },
              [] (Editor& e, const Context&) { e.document->redo(); },
              [] (const Editor& e, const Context&, Info& info) { nameHistoryStep (e, true, info); } },
            { Id::cut, "Cut", "Cmd+X", "Edit", withSelection, [] (Editor& e, const Context&) { e.cutToClipboard(); } },
            { Id::copy, "Copy", "Cmd+C", "Edit", withSelection, [] (Editor& e, const Context&) { e.copyToClipboard ({}); } },
            { Id::paste, "Paste", "Cmd+V", "Edit", withClipboard, [] (Editor& e, const Context&) { e.pasteFromClipboard (PasteMode::Paste); } },
            { Id::insert, "Insert", "Cmd+D", "Edit", withClipboard, [] (Editor& e, const Context&) { e.pasteFromClipboard (PasteMode::Insert); } },
            { Id::replace, "Replace", "", "Edit", withClipboard, [] (Editor& e, const Context&) { e.pasteFromClipboard (PasteMode::Replace); } },
            { Id::pasteMarkersOnly, "Paste Markers Only", "", "Edit",
              [] (const Editor& e, const Context& c)
              {
                  // The clipboard belongs to the application context, not to the CommandContext
                  // passed as c, so it has to be reached through the editor.
                  const auto& clip = e.context.clipboard.markers;
                  // One kind is enough, so a clip with nothing but a loop can be pasted. Audio on
                  // the clipboard isn't asked for, unlike in withClipboard, because the action
                  // pastes markers alone, starting from the selection's start.
                  return c.free && (! clip.markers.empty() || ! clip.regions.empty() || clip.loop.has_value());
              },
              [] (Editor& e, const Context& c) { e.document->pasteMarkers (e.context.clipboard, c.selection.getStart(), TRANS ("Paste Markers")); } },
            { Id::deleteSelection, "Delete", "Backspace;Delete", "Edit", [] (const Editor&, const Context& c) { return c.free && (! c.emptySelection || c.tool == 2); },
              [] (Editor& e, const Context& c) { e.deleteSelection (c); },
              [] (const Editor& e, const Context& c, Info& info)
              {
                  // Follows the branches of deleteSelection, so the label names what the command
                  // is about to remove. With the move tool and tracks it says "Delete Block", with
                  // the pencil and shown automation "Delete Automation Points". In other cases
                  // info stays as it is and the row's "Delete" remains, which matches the audio
                  // branch. The rule above lets the move tool through with an empty selection,
                  // since blocks can be deleted without one.
                  if (c.tool == 2 && c.hasTracks)
                      info.shortName = TRANS ("Delete Block");
                  else if (c.tool == 1 && ! e.document->getAllShownAutomation().empty())
                      info.shortName = TRANS ("Delete Automation Points");
              } },
            { Id::silence, "Silence", "Cmd+E", "Edit", withSelection, [] (Editor& e, const Context& c) { e.silenceSelection (c.selection); } },
            { Id::insertSilence, "Insert Silence...", "", "Edit", nullptr, [] (Editor& e, const Context& c) { e.askToInsertSilence (c.rate); } },
            { Id::insertTone, "Insert Tone...", "", "Edit", nullptr, [] (Editor& e, const Context&) { e.assistant.showToneDialog(); } },
            { Id::crop, "Crop", "", "Edit", withSelection, [] (Editor& e, const Context& c) { e.cropToSelection (c.selection); } },
            { Id::selectAll, "Select All", "Cmd+A", "Edit", withAudio, [] (Editor& e, const Context& c) { e.document->setSelection ({ 0, std::max<int64> (c.length, 0) }); } },
            { Id::insertionPointAtStart, "Insertion Point at Selection Start", "Up", "Edit", withSelection, [] (Editor& e, const Context& c) { e.moveInsertionPoint (c.selection.getStart()); } },
            { Id::insertionPointAtEnd, "Insertion Point at Selection End", "Down", "Edit", withSelection, [] (Editor& e, const Context& c) { e.moveInsertionPoint (c.selection.getEnd()); } },
            { Id::selectLoop, "Select Loop", "Cmd+Shift+-", "Edit", withLoop, [] (Editor& e, const Context& c) { if (const auto& loop = c.state->markers.loop) e.document->setSelection (loop->range); } },
            { Id::deleteAutomationPoints, "Delete Automation Points", "", "Edit",
              [] (const Editor& e, const Context& c) { return c.withSelection && e.document->hasShownBreakpoints (c.selection); },
              [] (Editor& e, const Context& c) { e.document->deleteShownBreakpoints (c.selection, TRANS ("Delete Automation Points")); } },
            { Id::deleteExceptAudio, "Delete Except Audio", "", "Edit",
              [] (const Editor&, const Context& c) { return c.withSelection && c.state->markers.hasAnythingIn (c.selection); },
              [] (Editor& e, const Context&) { e.runLine ("delete except audio"); } },

            //==========================================================================
            // View
            { Id::zoomIn, "Zoom In", "Cmd+]", "Action", nullptr, [] (Editor& e, const Context& c) { e.timeline.zoomOnInsertionPoint (2.0, c.selection.getStart()); } },
            { Id::zoomOut, "Zoom Out", "Cmd+[", "Action", nullptr, [] (Editor& e, const Context& c) { e.timeline.zoomOnInsertionPoint (0.5, c.selection.getStart()); } },
            { Id::fitSelection, "Fit Selection", "Cmd+Shift+]", "Action", withSelection, [] (Editor& e, const Context& c) { e.timeline.showRange (c.selection); } },
            { Id::zoomOutAll, "Zoom Out All the Way", "Cmd+Shift+[", "Action", nullptr, [] (Editor& e, const Context&) { e.zoomOutAll(); } },
            { Id::zoomToSampleStart, "Zoom to Sample (Start)", "Shift+Left", "Action", nullptr, [] (Editor& e, const Context& c) { e.zoomToSample (c.selection.getStart()); } },
            { Id::zoomToSampleEnd, "Zoom to Sample (End)", "Shift+Right", "Action", nullptr, [] (Editor& e, const Context& c) { e.zoomToSample (c.selection.getEnd()); } },
            { Id::increaseVerticalZoom, "Increase Vertical Zoom", "Option+Up;Ctrl+Up", "Action", nullptr, [] (Editor& e, const Context&) { e.zoomVertically (2.0f); } },
            { Id::decreaseVerticalZoom, "Decrease Vertical Zoom", "Option+Down;Ctrl+Down", "Action", nullptr, [] (Editor& e, const Context&) { e.zoomVertically (0.5f); } },

            //==========================================================================
            // Markers and sections
            { Id::markersFromTempo, "Markers from Tempo...", "", "Action", withAudio, [] (Editor& e, const Context&) { e.tools.markersFromTempo(); } },
            { Id::findSongStructure, "Find Song Structure", "", "Action", withAudio, [] (Editor& e, const Context&) { e.findSongStructure(); } },
            { Id::reanalyze, "Re-Analyze", "", "Action", withAudio, [] (Editor& e, const Context&) { e.reAnalyze(); } },
            { Id::markersToRegions, "Markers to Regions", "", "Action", [] (const Editor&, const Context& c) { return c.free && ! c.state->markers.markers.empty(); },
              [] (Editor& e, const Context&) { e.runLine ("regions from markers"); } },
            { Id::nudgeMarkers, "Nudge Markers...", "", "Action",
              [] (const Editor&, const Context& c)
              { return c.free && (! c.state->markers.markers.empty() || ! c.state->markers.regions.empty() || c.hasLoop); },
              [] (Editor& e, const Context&) { e.tools.nudgeMarkers(); } },
            { Id::renameMarkersAndRegions, "Rename Markers and Regions...", "", "Action", withMarkersOrRegions, [] (Editor& e, const Context&) { e.tools.renameMarkers(); } },
            { Id::nextSection, "Next Section", "Tab", "Go To", nullptr, [] (Editor& e, const Context& c) { e.stepToSection (c, true, false); } },
            { Id::previousSection, "Previous Section", "Option+Tab", "Go To", nullptr, [] (Editor& e, const Context& c) { e.stepToSection (c, false, false); } },
            { Id::extendToNextSection, "Extend to Next Section", "Shift+Tab", "Go To", nullptr, [] (Editor& e, const Context& c) { e.stepToSection (c, true, true); } },
            { Id::extendToPreviousSection, "Extend to Previous Section", "Option+Shift+Tab", "Go To", nullptr, [] (Editor& e, const Context& c) { e.stepToSection (c, false, true); } },
            { Id::loopThisSelection, "Loop This Selection", "Cmd+-", "Action", withSelection, [] (Editor& e, const Context& c) { e.loopSelection (c.selection); } },
            { Id::newMarker, "New Marker", "Cmd+M", "Action", nullptr, [] (Editor& e, const Context& c) { e.addMarkerHere (c); } },
            { Id::newRegion, "New Region", "Cmd+Shift+R", "Action", withSelection, [] (Editor& e, const Context& c) { e.addRegionOver (c.selection); } },

            //==========================================================================
            // Go to
            { Id::goToSelectionStart, "Selection Start", "Left", "Go To", nullptr, [] (Editor& e, const Context& c) { e.goTo (c.selection.getStart()); } },
            { Id::goToSelectionEnd, "Selection End", "Right", "Go To", nullptr, [] (Editor& e, const Context& c) { e.goTo (c.selection.getEnd()); } },
            { Id::goToLoopStart, "Loop Start", "", "Go To", withLoop,
              [] (Editor& e, const Context& c) { if (const auto& loop = c.state->markers.loop) e.goTo (loop->range.getStart()); } },
            { Id::goToLoopEnd, "Loop End", "", "Go To", withLoop,
              [] (Editor& e, const Context& c) { if (const auto& loop = c.state->markers.loop) e.goTo (loop->range.getEnd()); } },
            { Id::goToTime, "Time...", "Cmd+G", "Go To", nullptr, [] (Editor& e, const Context& c) { e.askForTimeToGoTo (c.rate, c.selection.getStart()); } },
            { Id::goToStart, "Go to Start", "Home", "Go To", nullptr, [] (Editor& e, const Context&) { e.placeInsertionPointAndGo (0); } },
            { Id::goToEnd, "Go to End", "End", "Go To", nullptr, [] (Editor& e, const Context& c) { e.placeInsertionPointAndGo (c.length); } },
            { Id::previousMarker, "Previous Marker", "Cmd+Option+Left", "Go To", nullptr, [] (Editor& e, const Context& c) { e.stepToMarker (c, false); } },
            { Id::nextMarker, "Next Marker", "Cmd+Option+Right", "Go To", nullptr, [] (Editor& e, const Context& c) { e.stepToMarker (c, true); } },
            { Id::scrollLeft, "Scroll Left", "PageUp", "Go To", nullptr, [] (Editor& e, const Context&) { e.scrollByPage (-1.0); } },
            { Id::scrollRight, "Scroll Right", "PageDown", "Go To", nullptr, [] (Editor& e, const Context&) { e.scrollByPage (1.0); } },
            { Id::previousSelection, "Previous Selection", "Cmd+Shift+Left", "Edit", [] (const Editor& e, const Context& c) { return canStepSelection (e, c, false); },
              [] (Editor& e, const Context&) { e.stepSelectionHistory (false); } },
            { Id::nextSelection, "Next Selection", "Cmd+Shift+Right", "Edit", [] (const Editor& e, const Context& c) { return canStepSelection (e, c, true); },
              [] (Editor& e, const Context&) { e.stepSelectionHistory (true); } },
            { Id::setSelection, "Set Selection...", "", "Edit", nullptr, [] (Editor& e, const Context&) { e.setSelectionDialog (0); } },
            { Id::nudgeLoopBackward, "Nudge Loop Backward", "Option+Left", "Action", withLoop, [] (Editor& e, const Context&) { e.nudgeLoop (false, false); } },
            { Id::nudgeLoopForward, "Nudge Loop Forward", "Option+Right", "Action", withLoop, [] (Editor& e, const Context&) { e.nudgeLoop (true, false); } },
            { Id::nudgeLoopBackwardToZero, "Nudge Loop Backward to Zero Crossing", "Option+Shift+Left", "Action", withLoop, [] (Editor& e, const Context&) { e.nudgeLoop (false, true); } },
            { Id::nudgeLoopForwardToZero, "Nudge Loop Forward to Zero Crossing", "Option+Shift+Right", "Action", withLoop, [] (Editor& e, const Context&) { e.nudgeLoop (true, true); } },

            //==========================================================================
            // Transport
            { Id::stopAndGoToStart, "Stop + Go to Start", "Return", "Audio", nullptr, [] (Editor& e, const Context&) { e.stopAndGoToStart(); } },
            { Id::stopAndExtendSelection, "Stop & Extend Selection", "Shift+Return", "Audio", nullptr, [] (Editor& e, const Context& c) { e.stopAndExtendSelection (c.selection); } },
            { Id::playCompare, "Play Compare", "", "Audio",
              [] (const Editor& e, const Context& c)
              {
                  // Can be null, so it is tested before it is used in the next line.
                  const auto* transport = e.context.transport.get();
                  // Holds the document being heard, or null when there is no transport or it isn't
                  // playing. A stopped transport may still have a document, which must not count
                  // as something to compare with.
                  const auto* playing = transport != nullptr && transport->isPlaying() ? transport->getDocument() : nullptr;
                  // Comparing needs a different document to be sounding. If A is playing, the
                  // command is enabled in the editor of B but not in that of A. The editor's
                  // preview document is ruled out as well, because it belongs to this same editor
                  // and would otherwise pass for another document.
                  return c.withAudio && playing != nullptr && playing != e.document.get() && playing != e.previewDocument.get();
              },
              [] (Editor& e, const Context&) { e.playback.playCompare(); } },
            { Id::playPause, "Play/Pause", "Space", "Audio", withAudio, [] (Editor& e, const Context&) { e.playback.playPause(); },
              [] (const Editor& e, const Context&, Info& info) { info.shortName = e.playback.isPlayingThis() ? TRANS ("Pause") : TRANS ("Play"); } },
            { Id::playSelection, "Play Selection", "Option+Space;Shift+Space", "Audio", withAudio, [] (Editor& e, const Context&) { e.playback.play (true); } },

            //==========================================================================
            // Plug-ins, analysis and the AI tools
            { Id::bounce, "Bounce", "", "Plug-Ins", [] (const Editor& e, const Context& c) { return c.withAudio && hasActiveInserts (*e.document); },
              [] (Editor& e, const Context&) { e.bounce(); } },
            { Id::denoiseAI, "Denoise (AI)...", "", "DSP", freeWithAudio, [] (Editor& e, const Context&) { e.tools.denoise(); } },
            { Id::separateStems, "Separate into Stems (AI)...", "", "DSP", freeWithAudio, [] (Editor& e, const Context&) { e.tools.separateStems(); } },
            { Id::transcribe, "Transcribe (AI)", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.transcribe(); } },
            { Id::removeTranscript, "Remove Transcript", "", "DSP",
              [] (const Editor& e, const Context& c)
              {
                  // The source a run would be working on, which is compared with the
                  // transcriber's. The finished transcript is looked up through the shown source
                  // instead, just as removeTranscript does it.
                  const auto source = e.document->getTranscriptSource();
                  // There is something to remove when a transcript is shown, or when a run for
                  // this source is under way and has produced none yet. In the second case the
                  // command serves to stop the run. A source that is merely waiting in the queue
                  // doesn't enable it.
                  return c.free && (e.document->getTranscript (e.document->getShownTranscriptSource()) != nullptr
                                    || (e.transcriber.isTranscribing() && e.transcriber.getSource() == source));
              },
              [] (Editor& e, const Context&) { e.removeTranscript(); } },
            { Id::fixPlosives, "Fix Plosives", "", "DSP", withMain, [] (Editor& e, const Context&) { e.tools.fixProblems (Problem::plosive, {}); } },
            { Id::fixSibilance, "Fix Sibilance (De-Ess)", "", "DSP", withMain, [] (Editor& e, const Context&) { e.tools.fixProblems (Problem::sibilance, {}); } },
            { Id::silenceDamagedAudio, "Silence Damaged Audio", "", "DSP", withMain, [] (Editor& e, const Context&) { e.tools.fixProblems (Problem::damagedAudio, {}); } },
            { Id::fixAllProblems, "Fix All Problems", "", "DSP", withMain, [] (Editor& e, const Context&) { e.tools.fixProblems (std::nullopt, {}); } },

            //==========================================================================
            // Tracks, repairs and conversions
            { Id::newTrack, "New Track", "", "Edit", nullptr, [] (Editor& e, const Context& c) { e.addEmptyTrack (c, std::max (1, c.state->audio.getNumChannels())); } },
            { Id::newMonoTrack, "New Mono Track", "", "Edit", nullptr, [] (Editor& e, const Context& c) { e.addEmptyTrack (c, 1); } },
            { Id::newStereoTrack, "New Stereo Track", "", "Edit", nullptr, [] (Editor& e, const Context& c) { e.addEmptyTrack (c, 2); } },
            { Id::deleteTrack, "Delete Track", "", "Edit", [] (const Editor& e, const Context& c) { return c.free && chosenTracks (e) > 0; },
              [] (Editor& e, const Context&) { e.tools.deleteSelectedTracks(); },
              [] (const Editor& e, const Context&, Info& info)
              { info.shortName = chosenTracks (e) > 1 ? TRANS ("Delete Tracks") : TRANS ("Delete Track"); } },
            { Id::convertToMono, "Convert to Mono...", "", "DSP", [] (const Editor&, const Context& c) { return c.withAudio && (c.state->audio.getNumChannels() != 1 || c.hasTracks); },
              [] (Editor& e, const Context&) { e.tools.convertChannelCount (1); } },
            { Id::convertToStereo, "Convert to Stereo...", "", "DSP", [] (const Editor&, const Context& c) { return c.withAudio && (c.state->audio.getNumChannels() != 2 || c.hasTracks); },
              [] (Editor& e, const Context&) { e.tools.convertChannelCount (2); } },
            { Id::convertSampleRate, "Convert Sample Rate...", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.tools.changeSampleRate (true); } },
            { Id::modifySampleRate, "Modify Sample Rate...", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.tools.changeSampleRate (false); } },
            { Id::findPeak, "Find Peak", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.tools.findPeak(); } },
            { Id::guessTempo, "Guess Tempo...", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.guessTempo(); } },
            { Id::mix, "Mix...", "", "Edit", withClipboardAudio, [] (Editor& e, const Context&) { e.tools.mixClipboard(); } },
            { Id::crossfadeLoop, "Crossfade Loop...", "", "DSP", [] (const Editor&, const Context& c) { return c.withAudio && c.hasLoop; },
              [] (Editor& e, const Context&) { e.tools.crossfadeLoop(); } },
            { Id::loopTuner, "Loop Tuner...", "", "DSP", [] (const Editor&, const Context& c) { return c.withAudio && (c.hasLoop || ! c.emptySelection); },
              [] (Editor& e, const Context& c) { e.tuneLoop (c); } },
            { Id::perpetualLooper, "Perpetual Looper...", "", "DSP", [] (const Editor&, const Context& c) { return c.withAudio && c.hasLoop && c.state->audio.getNumChannels() <= 2; },
              [] (Editor& e, const Context&) { e.tools.perpetualLooper(); } },
            { Id::repairClick, "Repair Click", "", "DSP",
              [] (const Editor&, const Context& c) { return c.withSelection && c.mainTargeted && c.rate * 0.02 >= (double) c.selection.getLength(); },
              [] (Editor& e, const Context&) { e.tools.repairClicks (true); } },
            { Id::repairClicks, "Repair Clicks...", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.tools.repairClicks (false); } },
            { Id::stripSilence, "Strip Silence...", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.tools.stripSilence(); } },
            { Id::threshold, "Threshold...", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.tools.findSounds (false); } },
            { Id::autoDefineTracks, "Auto Define Tracks...", "", "DSP", withAudio, [] (Editor& e, const Context&) { e.tools.findSounds (true); } },
            { Id::voiceoverDucking, "Voiceover Ducking...", "", "DSP", withClipboardAudio, [] (Editor& e, const Context&) { e.tools.voiceoverDucking(); } },
            { Id::addTrackFromFile, "Add Track from File...", "", "Edit", nullptr, [] (Editor& e, const Context&) { e.chooseTrackFiles(); } },
            { Id::combineTracks, "Combine Tracks", "", "Edit", [] (const Editor& e, const Context& c) { return c.withAudio && e.document->getTracksToCombine().size() > 1; },
              [] (Editor& e, const Context&) { e.tools.combineTracks(); } },
        };
        // clang-format on
        return rows;
    }

    // The pointer leads into the static table, which is const and never rebuilt, so callers may
    // keep it and must not delete it.
    const DocumentEditor::CommandRow* DocumentEditor::findCommandRow (juce::CommandID id)
    {
        // The search goes through getCommandRows rather than a copy, so the first lookup also
        // builds the table and the row found outlives this call.
        return findRow (getCommandRows(), id);
    }
}

/*
 * Builds the table that ties each editor command to its action, with an enabling rule where it has
 * one and, for some, a function that adjusts the displayed name. A caller looks a row up by id,
 * then hands its functions the editor and a Context snapshot, so one query or call works from a
 * single view of the document state, selection and length. Shared steps such as moving the
 * selection or stopping playback are local lambdas copied into the rows. Edits go through the
 * document or the editor's own methods, and callbacks handed to dialogs hold a weak pointer
 * because the editor may be gone when they run.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "audio/Transport.h"
#include "document/Snap.h"
#include "operations/ProcessOperation.h"
#include "plugins/InsertChain.h"
#include "script/Script.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/LoopTuner.h"
#include "controls/dialogs/TimeForms.h"

namespace varn
{
    namespace
    {
        namespace Id = CommandIds;
        using int64 = juce::int64;
        using Editor = DocumentEditor;
        using Context = DocumentEditor::CommandContext;
        using Weak = juce::Component::SafePointer<DocumentEditor>;

        // An insert chain counts as active only if it exists, is not bypassed as a whole and its
        // setup is not void. The null test must come first, since the other two dereference the
        // chain. Bounce uses this to stay disabled when there is nothing to render into the audio.
        bool hasActiveInserts (const Document& document)
        {
            const auto inserts = document.getExistingInserts();
            return inserts != nullptr && ! inserts->isBypassAll() && ! inserts->getSetup().isVoid();
        }

        // These rules have the signature the table expects, so a row can name them directly. The
        // context's withSelection and withAudio flags already include the test that no run is
        // under way. The loop and clipboard flags do not, which is why those two rules add c.free
        // themselves.
        bool withSelection (const Editor&, const Context& c)  { return c.withSelection; }
        bool withAudio (const Editor&, const Context& c)      { return c.withAudio; }
        bool withLoop (const Editor&, const Context& c)       { return c.free && c.hasLoop; }
        bool withClipboard (const Editor&, const Context& c)  { return c.free && c.clipboardAudio; }
        // Adds the requirement that the main track is targeted; the plosive, sibilance and damaged
        // audio repairs share it.
        bool withMain (const Editor&, const Context& c)       { return c.withAudio && c.mainTargeted; }
    }

    //==============================================================================
    const std::vector<DocumentEditor::CommandRow>& DocumentEditor::getCommandRows()
    {
        // Stops the transport whichever document it is playing, and forgets the paused position
        // too. Callers that need to know whether this editor was playing, or where, must ask
        // before calling it.
        const auto stopPlaying = [] (Editor& e)
        {
            // The transport can be absent, so it is tested before use. The paused position below
            // is cleared either way.
            if (auto* transport = e.context.transport.get())
                transport->stop();
            e.pausedAt.reset();
        };

        // The one place these helpers set the selection. Equal ends give an insertion point.
        // juce::Range does not swap reversed ends but collapses them to the start, so a caller
        // must pass the smaller position first.
        const auto select = [] (Editor& e, int64 start, int64 end) { e.document->setSelection ({ start, end }); };

        // Moves the insertion point to the neighbouring boundary, scrolls only if that lies
        // outside the view, and then has the inspector show the marker there.
        const auto toMarker = [select] (Editor& e, const Context& c, bool forward)
        {
            // Copied before the selection changes, so the test further down is made against the
            // view as it was when the command arrived, whatever reacts to the new selection.
            const auto visible = e.timeline.getVisibleRange();
            // The search starts from the edge that faces the direction of travel. With 100 to 200
            // selected, going forward looks from 200 and going back looks from 100.
            const auto p = getNextBoundary (c.state->markers, c.length, forward ? c.selection.getEnd() : c.selection.getStart(), forward);
            select (e, p, p);
            if (! visible.contains (p))
                e.goTo (p);
            e.inspector.showMarkerAt (p);
        };

        // Shared by the four section commands: forward picks the direction, extend asks for the
        // selection to grow rather than move. The range comes from getNextSection; the rest
        // decides whether and where the view has to follow.
        const auto section = [select] (Editor& e, const Context& c, bool forward, bool extend)
        {
            // While a text field has the keyboard, the command moves between fields instead of
            // changing the selection. With no focused component the cast of a null pointer yields
            // null, so that case falls through to the normal path.
            if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
                dynamic_cast<juce::TextEditor*> (focused) != nullptr)
            {
                // Only the plain forward command goes to the next field. The other three go to the
                // previous one, including extend to next section, because extending is treated
                // here as the reverse direction.
                focused->moveKeyboardFocusToSibling (forward && ! extend);
                return;
            }
            const auto visible = e.timeline.getVisibleRange();
            const auto range = getNextSection (c.state->markers, c.length, c.selection, forward, extend);
            select (e, range.getStart(), range.getEnd());
            e.inspector.showRegionSelected (range);
            // The edge the user is heading for: the end when going forward, the start when going
            // back.
            auto p = forward ? range.getEnd() : range.getStart();
            // No scrolling is needed if the start and the edge are both in view. The document's
            // end gets its own test because a juce::Range excludes its end: with 0 to 1000 in view
            // and a length of 1000, position 1000 is not contained although it sits at the right
            // border.
            if (visible.contains (range.getStart()) && (visible.contains (p) || p == c.length))
                return;
            // A section that fits in the view is shown by its middle rather than its edge. At 512
            // samples per pixel and 1000 pixels the view holds 512000 samples, so a section from
            // 100000 to 300000 passes the test and p becomes 200000. A longer one keeps the edge
            // in the direction of travel.
            if ((double) range.getLength() < e.timeline.samplesPerPixel * (double) e.timeline.width)
                p = range.getStart() + range.getLength() / 2;
            e.goTo (p);
        };

        // Adds a silent track and makes it the sole selected one, so that the next track command
        // applies to it. The callers choose the channel count.
        const auto newTrack = [] (Editor& e, const Context& c, int channels)
        {
            // The number is the current track count plus one, so with two tracks in the state the
            // new one is called Track 3. The placeholder is filled after translation, which lets a
            // language put the number where it belongs.
            const auto name = TRANS ("Track {0}").replace ("{0}", juce::String ((int) c.state->tracks.size() + 1));
            // The silence takes the document's rate and full length from the context, so the new
            // track spans the same time as the existing audio.
            const auto track = e.document->addTrack (name, EditList::silence (channels, c.rate, c.length), false);
            e.document->setSelectedTracks ({ track });
        };

        // Collapses the selection to one of its ends and scrolls only when that point is out of
        // view. As in toMarker, the visible range is copied before the selection changes.
        const auto insertionPoint = [select] (Editor& e, const Context& c, bool atStart)
        {
            const auto visible = e.timeline.getVisibleRange();
            const auto p = atStart ? c.selection.getStart() : c.selection.getEnd();
            select (e, p, p);
            if (! visible.contains (p))
                e.goTo (p);
        };

        // Makes a function that renames a command while the document is a project; otherwise the
        // name already in info stays. The pointer is kept in a static table, so callers must pass
        // a string literal or something that lives as long.
        const auto projectName = [] (const char* name)
        {
            return [name] (const Editor& e, const Context&, juce::ApplicationCommandInfo& info)
            {
                // Translated on each query rather than when the table is built, so the text
                // follows the translation in force at that moment.
                if (e.document->isProject())
                    info.shortName = TRANS (name);
            };
        };

        // One factory serves both directions. The description of the step is read only after
        // canRedo or canUndo has confirmed there is one; otherwise the bare word is shown, which
        // also replaces a description left from an earlier query.
        const auto undoName = [] (bool redo)
        {
            return [redo] (const Editor& e, const Context&, juce::ApplicationCommandInfo& info)
            {
                const auto& undo = e.document->getUndoManager();
                if (redo)
                    info.shortName = undo.canRedo() ? TRANS ("Redo {0}").replace ("{0}", undo.getRedoDescription()) : TRANS ("Redo");
                else
                    info.shortName = undo.canUndo() ? TRANS ("Undo {0}").replace ("{0}", undo.getUndoDescription()) : TRANS ("Undo");
            };
        };

        // Makes the enabling rule for stepping through earlier selections in one direction. Both
        // directions also require that no run is under way.
        const auto selectionStep = [] (bool forward)
        {
            return [forward] (const Editor& e, const Context& c)
            {
                // The current selection counts as pending while the settle timer runs or when it
                // differs from the history's current entry, which means the history does not yet
                // reflect it.
                const auto pending = e.settleTimer.isTimerRunning() || e.selectionHistory.differsFromCurrent (c.selection);
                // A pending selection is itself one step beyond the last entry, so going back is
                // possible even when canStep says no. For example, with a single entry of 0 to 100
                // and 50 to 80 now selected, the user can still return to 0 to 100. With no
                // entries there is nothing to return to.
                return c.free && (e.selectionHistory.canStep (forward)
                                  || (! forward && pending && ! e.selectionHistory.getEntries().empty()));
            };
        };

        // Takes the length from the timeline at the time of the call instead of c.length, because
        // crop runs this after shortening the document, when the context still holds the old
        // length. The lower bound of zero keeps a negative length from forming a range.
        const auto zoomAll = [] (Editor& e, const Context&)
        {
            e.timeline.showRange ({ 0, std::max<int64> (e.timeline.documentLength, 0) });
        };

        // Built once, on the first call, and constant afterwards. The fields of a row are the id,
        // the enabling rule, the method and the optional change to the displayed info; {} leaves a
        // rule out. Rows must capture the helper lambdas by value: they are locals of this
        // function, and the table outlives them, so a reference capture would dangle.
        static const std::vector<CommandRow> rows {
            //==========================================================================
            // File
            { Id::close, {}, [] (Editor& e, const Context&) { if (e.onClose) e.onClose(); } },
            { Id::save, {}, [] (Editor& e, const Context&) { e.save (nullptr); } },
            { Id::saveAs, {}, [] (Editor& e, const Context&) { e.saveAs (nullptr, false); }, projectName ("Save As Audio File...") },
            { Id::saveACopyAs, {}, [] (Editor& e, const Context&) { e.saveAs (nullptr, true); }, projectName ("Save A Copy As Audio File...") },
            { Id::saveAsProject, {}, [] (Editor& e, const Context&) { e.saveAsProject (nullptr); } },
            { Id::exportRegions,
              [] (const Editor&, const Context& c) { return c.free && (! c.state->markers.regions.empty() || ! c.state->markers.markers.empty()); },
              [] (Editor& e, const Context&) { e.exportRegions(); } },
            { Id::share, {}, [] (Editor& e, const Context&) { e.share (e.findShareAnchor()); } },
            { Id::documentFromSelection, withSelection,
              [] (Editor& e, const Context& c)
              {
                  // Checked before copying, so no audio or markers are gathered when there is
                  // nobody to receive the document.
                  if (! e.onNewDocument)
                      return;
                  // The clip is a local copy, so its audio and markers can be moved into the new
                  // document. Ownership of that document passes to the callback.
                  auto clip = e.document->copy (c.selection);
                  e.onNewDocument (std::make_unique<Document> (std::move (clip.audio), std::move (clip.markers)));
              } },

            //==========================================================================
            // Edit
            { Id::undo, [] (const Editor& e, const Context& c) { return c.free && e.document->getUndoManager().canUndo(); },
              [] (Editor& e, const Context&) { e.document->undo(); }, undoName (false) },
            { Id::redo, [] (const Editor& e, const Context& c) { return c.free && e.document->getUndoManager().canRedo(); },
              [] (Editor& e, const Context&) { e.document->redo(); }, undoName (true) },
            { Id::cut, withSelection, [] (Editor& e, const Context&) { e.cutToClipboard(); } },
            { Id::copy, withSelection, [] (Editor& e, const Context&) { e.copyToClipboard ({}); } },
            { Id::paste, withClipboard, [] (Editor& e, const Context&) { e.pasteFromClipboard (PasteMode::Paste); } },
            { Id::insert, withClipboard, [] (Editor& e, const Context&) { e.pasteFromClipboard (PasteMode::Insert); } },
            { Id::replace, withClipboard, [] (Editor& e, const Context&) { e.pasteFromClipboard (PasteMode::Replace); } },
            { Id::pasteMarkersOnly,
              [] (const Editor& e, const Context& c)
              {
                  // Markers, regions or a loop are each enough on their own. Clipboard audio is
                  // not required, which is why this row does not use withClipboard.
                  const auto& clip = e.context.clipboard.markers;
                  return c.free && (! clip.markers.empty() || ! clip.regions.empty() || clip.loop.has_value());
              },
              [] (Editor& e, const Context& c) { e.document->pasteMarkers (e.context.clipboard, c.selection.getStart(), TRANS ("Paste Markers")); } },
            { Id::deleteSelection, [] (const Editor&, const Context& c) { return c.free && (! c.emptySelection || c.tool == 2); },
              [] (Editor& e, const Context& c)
              {
                  // Delete has three meanings, chosen by tool and content: blocks, shown
                  // automation points, or the selected audio. The order of the tests matters,
                  // since the last branch takes whatever the first two decline.
                  juce::String error;
                  if (c.tool == 2 && ! c.state->tracks.empty())
                  {
                      // A block delete can be asked for with an empty selection, because the
                      // enabling rule lets tool 2 through without one. If nothing was deleted, the
                      // alert sound is the only feedback.
                      if (! e.document->deleteBlocks (c.selection, TRANS ("Delete Block")))
                          e.getLookAndFeel().playAlertSound();
                  }
                  else if (c.tool == 1 && ! e.document->getAllShownAutomation().empty())
                  {
                      // Points are deleted only within the selection. If there were none there,
                      // the command sounds an alert and does not fall back to erasing audio.
                      if (! e.document->deleteShownBreakpoints (c.selection, TRANS ("Delete Automation Points")))
                          e.getLookAndFeel().playAlertSound();
                  }
                  else
                  {
                      // The object is named so that it lives until the end of the branch and
                      // covers the erase call. An unnamed temporary would be destroyed before the
                      // edit took place.
                      const Document::ScopedScriptLine line (*e.document, "delete");
                      // A refusal without a message is left silent; the alert is for failures that
                      // come with an explanation.
                      if (! e.document->erase (c.selection, TRANS ("Delete"), error) && error.isNotEmpty())
                          showError (TRANS ("Unable to Delete"), error);
                  }
              },
              [] (const Editor& e, const Context& c, juce::ApplicationCommandInfo& info)
              {
                  // Follows the same choice as the method above, so the menu names what the
                  // command will do. A new branch there needs its counterpart here. For an
                  // ordinary erase the existing name stays.
                  if (c.tool == 2 && c.hasTracks)
                      info.shortName = TRANS ("Delete Block");
                  else if (c.tool == 1 && ! e.document->getAllShownAutomation().empty())
                      info.shortName = TRANS ("Delete Automation Points");
              } },
            { Id::silence, withSelection,
              [] (Editor& e, const Context& c)
              {
                  juce::String error;
                  const Document::ScopedScriptLine line (*e.document, "silence");
                  // As with delete, only a failure that carries a message is reported to the user.
                  if (! e.document->silence (c.selection, error) && error.isNotEmpty())
                      showError (TRANS ("Unable to Silence"), error);
              } },
            { Id::insertSilence, {},
              [] (Editor& e, const Context& c)
              {
                  // Asked before the dialog opens, so the user does not type a length for an edit
                  // that is then refused.
                  if (e.refuseOnSomeChannels (TRANS ("Insert Silence")))
                      return;
                  // The suggested length is the rate taken as a number of samples, which is one
                  // second: 44100 samples at 44100 Hz. The callback copies the rate because the
                  // context is only a reference and may no longer exist when the dialog is
                  // answered.
                  askForDuration (TRANS ("Insert Silence"), TRANS ("Length"), e.context, c.rate, (int64) c.rate,
                                  [weak = Weak (&e), rate = c.rate] (int64 amount)
                                  {
                                      // The editor may have been closed while the dialog was open,
                                      // and a length of zero or less leaves nothing to insert.
                                      if (weak == nullptr || amount <= 0)
                                          return;
                                      auto& doc = *weak->document;
                                      const Document::ScopedScriptLine line (doc, "insert silence " + Script::formatLength (amount, rate));
                                      // Reads the selection again instead of using the one in the
                                      // context, so the silence goes in where the insertion point
                                      // is when the dialog is answered.
                                      doc.insertSilence (doc.getSelection().getStart(), amount);
                                  },
                                  false);
              } },
            { Id::insertTone, {}, [] (Editor& e, const Context&) { e.showToneDialog(); } },
            { Id::crop, withSelection,
              [zoomAll] (Editor& e, const Context& c)
              {
                  if (e.refuseOnSomeChannels (TRANS ("Crop")))
                      return;
                  {
                      // The inner block ends the script line's scope as soon as the crop is done,
                      // before the view is changed.
                      const Document::ScopedScriptLine line (*e.document, "crop");
                      e.document->crop (c.selection);
                  }
                  // Must follow the crop, so that the whole of the shortened document is shown.
                  // The context passed along is out of date by now, but zoomAll does not read it.
                  zoomAll (e, c);
              } },
            { Id::selectAll, withAudio, [select] (Editor& e, const Context& c) { select (e, 0, std::max<int64> (c.length, 0)); } },
            { Id::insertionPointAtStart, withSelection, [insertionPoint] (Editor& e, const Context& c) { insertionPoint (e, c, true); } },
            { Id::insertionPointAtEnd, withSelection, [insertionPoint] (Editor& e, const Context& c) { insertionPoint (e, c, false); } },
            { Id::selectLoop, withLoop,
              [select] (Editor& e, const Context& c)
              {
                  // The enabling rule already asks for a loop; testing again keeps the dereference
                  // valid if the method is reached without that rule having been consulted.
                  if (const auto& loop = c.state->markers.loop)
                      select (e, loop->range.getStart(), loop->range.getEnd());
              } },
            { Id::deleteAutomationPoints,
              [] (const Editor& e, const Context& c) { return c.withSelection && e.document->hasShownBreakpoints (c.selection); },
              [] (Editor& e, const Context& c) { e.document->deleteShownBreakpoints (c.selection, TRANS ("Delete Automation Points")); } },
            { Id::deleteExceptAudio,
              [] (const Editor&, const Context& c) { return c.withSelection && c.state->markers.hasAnythingIn (c.selection); },
              [] (Editor& e, const Context&) { e.runLine ("delete except audio"); } },

            //==========================================================================
            // View
            { Id::zoomIn, {}, [] (Editor& e, const Context& c) { e.timeline.zoomOnInsertionPoint (2.0, c.selection.getStart()); } },
            { Id::zoomOut, {}, [] (Editor& e, const Context& c) { e.timeline.zoomOnInsertionPoint (0.5, c.selection.getStart()); } },
            { Id::fitSelection, withSelection, [] (Editor& e, const Context& c) { e.timeline.showRange (c.selection); } },
            { Id::zoomOutAll, {}, zoomAll },
            { Id::zoomToSampleStart, {}, [] (Editor& e, const Context& c) { e.zoomToSample (c.selection.getStart()); } },
            { Id::zoomToSampleEnd, {}, [] (Editor& e, const Context& c) { e.zoomToSample (c.selection.getEnd()); } },
            { Id::increaseVerticalZoom, {},
              [] (Editor& e, const Context&) { e.timeline.setVerticalZoom (e.timeline.verticalZoom * 2.0f); e.waveform.repaint(); } },
            { Id::decreaseVerticalZoom, {},
              [] (Editor& e, const Context&) { e.timeline.setVerticalZoom (e.timeline.verticalZoom * 0.5f); e.waveform.repaint(); } },

            //==========================================================================
            // Markers and sections
            { Id::markersFromTempo, withAudio, [] (Editor& e, const Context&) { e.markersFromTempo(); } },
            { Id::markersToRegions, [] (const Editor&, const Context& c) { return c.free && ! c.state->markers.markers.empty(); },
              [] (Editor& e, const Context&) { e.runLine ("regions from markers"); } },
            { Id::nudgeMarkers,
              [] (const Editor&, const Context& c)
              { return c.free && (! c.state->markers.markers.empty() || ! c.state->markers.regions.empty() || c.hasLoop); },
              [] (Editor& e, const Context&) { e.nudgeMarkers(); } },
            { Id::renameMarkersAndRegions,
              [] (const Editor&, const Context& c) { return c.free && (! c.state->markers.markers.empty() || ! c.state->markers.regions.empty()); },
              [] (Editor& e, const Context&) { e.renameMarkers(); } },
            { Id::nextSection, {}, [section] (Editor& e, const Context& c) { section (e, c, true, false); } },
            { Id::previousSection, {}, [section] (Editor& e, const Context& c) { section (e, c, false, false); } },
            { Id::extendToNextSection, {}, [section] (Editor& e, const Context& c) { section (e, c, true, true); } },
            { Id::extendToPreviousSection, {}, [section] (Editor& e, const Context& c) { section (e, c, false, true); } },
            { Id::loopThisSelection, withSelection,
              [] (Editor& e, const Context& c)
              {
                  const Document::ScopedScriptLine line (*e.document, "loop");
                  e.document->setLoop (Loop { c.selection, Loop::forward }, TRANS ("Loop This Selection"));
              } },
            { Id::newMarker, {},
              [] (Editor& e, const Context& c)
              {
                  // During playback of this document the marker lands at the position being heard,
                  // otherwise at the start of the selection. The position is read once, so the
                  // script line and the marker agree even though playback moves on.
                  const auto position = e.isPlayingThis() ? e.context.transport->getPosition() : c.selection.getStart();
                  const Document::ScopedScriptLine line (*e.document, "marker at " + Script::formatTime (position, c.rate));
                  e.document->addMarker (position, {});
              } },
            { Id::newRegion, withSelection,
              [] (Editor& e, const Context& c)
              {
                  const Document::ScopedScriptLine line (*e.document, "region");
                  e.document->addRegion (c.selection, {});
              } },

            //==========================================================================
            // Go to
            { Id::goToSelectionStart, {}, [] (Editor& e, const Context& c) { e.goTo (c.selection.getStart()); } },
            { Id::goToSelectionEnd, {}, [] (Editor& e, const Context& c) { e.goTo (c.selection.getEnd()); } },
            { Id::goToLoopStart, withLoop,
              [] (Editor& e, const Context& c) { if (const auto& loop = c.state->markers.loop) e.goTo (loop->range.getStart()); } },
            { Id::goToLoopEnd, withLoop,
              [] (Editor& e, const Context& c) { if (const auto& loop = c.state->markers.loop) e.goTo (loop->range.getEnd()); } },
            { Id::goToTime, {},
              [] (Editor& e, const Context& c)
              {
                  // The dialog starts from the selection's start, so confirming it unchanged goes
                  // to that point.
                  askForDuration (TRANS ("Go To"), TRANS ("Time"), e.context, c.rate, c.selection.getStart(),
                                  [weak = Weak (&e)] (int64 time)
                                  {
                                      if (weak == nullptr)
                                          return;
                                      // The limit comes from the document's present state, as its
                                      // length may have changed while the dialog was open. At
                                      // 48000 Hz, asking for 12 seconds gives 576000 samples; in a
                                      // document of 480000 samples the result is 480000, its end.
                                      const auto t = std::min (time, weak->document->getState()->audio.getLength());
                                      weak->document->setSelection ({ t, t });
                                      weak->goTo (t);
                                  },
                                  true);
              } },
            { Id::goToStart, {}, [select] (Editor& e, const Context&) { select (e, 0, 0); e.goTo (0); } },
            { Id::goToEnd, {}, [select] (Editor& e, const Context& c) { select (e, c.length, c.length); e.goTo (c.length); } },
            { Id::previousMarker, {}, [toMarker] (Editor& e, const Context& c) { toMarker (e, c, false); } },
            { Id::nextMarker, {}, [toMarker] (Editor& e, const Context& c) { toMarker (e, c, true); } },
            { Id::scrollLeft, {},
              [] (Editor& e, const Context&)
              { e.timeline.setView (e.timeline.viewStart - 0.9 * e.timeline.samplesPerPixel * (double) e.timeline.width, e.timeline.samplesPerPixel); } },
            { Id::scrollRight, {},
              [] (Editor& e, const Context&)
              { e.timeline.setView (e.timeline.viewStart + 0.9 * e.timeline.samplesPerPixel * (double) e.timeline.width, e.timeline.samplesPerPixel); } },
            { Id::previousSelection, selectionStep (false), [] (Editor& e, const Context&) { e.stepSelectionHistory (false); } },
            { Id::nextSelection, selectionStep (true), [] (Editor& e, const Context&) { e.stepSelectionHistory (true); } },
            { Id::setSelection, {}, [] (Editor& e, const Context&) { e.setSelectionDialog (0); } },
            { Id::nudgeLoopBackward, withLoop, [] (Editor& e, const Context&) { e.nudgeLoop (false, false); } },
            { Id::nudgeLoopForward, withLoop, [] (Editor& e, const Context&) { e.nudgeLoop (true, false); } },
            { Id::nudgeLoopBackwardToZero, withLoop, [] (Editor& e, const Context&) { e.nudgeLoop (false, true); } },
            { Id::nudgeLoopForwardToZero, withLoop, [] (Editor& e, const Context&) { e.nudgeLoop (true, true); } },

            //==========================================================================
            // Transport
            { Id::stopAndGoToStart, {},
              [stopPlaying, select] (Editor& e, const Context&)
              {
                  // Has to be read before stopping, since afterwards the answer would be no in
                  // either case. It gives the command two stages: the first use stops playback and
                  // leaves the selection alone, the second goes to the start.
                  const auto wasPlaying = e.isPlayingThis();
                  stopPlaying (e);
                  if (! wasPlaying)
                  {
                      select (e, 0, 0);
                      e.goTo (0);
                  }
              } },
            { Id::stopAndExtendSelection, {},
              [stopPlaying, select] (Editor& e, const Context& c)
              {
                  if (! e.isPlayingThis())
                      return;
                  // Taken before the transport stops, so the selection reaches the point where the
                  // user pressed the key.
                  const auto p = e.context.transport->getPosition();
                  stopPlaying (e);
                  // The new selection runs between the old start and the playback position; the
                  // old end is dropped. From a start of 1000, stopping at 5000 selects 1000 to
                  // 5000, and stopping at 400 selects 400 to 1000. Sorting the two is needed
                  // because select does not swap reversed ends.
                  select (e, std::min (p, c.selection.getStart()), std::max (p, c.selection.getStart()));
              } },
            { Id::playCompare,
              [] (const Editor& e, const Context& c)
              {
                  // Comparing needs some other document to be playing. With no transport, or a
                  // stopped one, playing stays null and the command is disabled. This editor's own
                  // document and its preview do not count as another.
                  const auto* transport = e.context.transport.get();
                  const auto* playing = transport != nullptr && transport->isPlaying() ? transport->getDocument() : nullptr;
                  return c.withAudio && playing != nullptr && playing != e.document.get() && playing != e.previewDocument.get();
              },
              [] (Editor& e, const Context&) { e.playCompare(); } },
            { Id::playPause, withAudio, [] (Editor& e, const Context&) { e.playPause(); },
              [] (const Editor& e, const Context&, juce::ApplicationCommandInfo& info)
              { info.shortName = e.isPlayingThis() ? TRANS ("Pause") : TRANS ("Play"); } },
            { Id::playSelection, withAudio, [] (Editor& e, const Context&) { e.play (true); } },

            //==========================================================================
            // Plug-ins, analysis and the AI tools
            { Id::bounce, [] (const Editor& e, const Context& c) { return c.withAudio && hasActiveInserts (*e.document); },
              [] (Editor& e, const Context& c)
              {
                  // Playback stops before the bounce is prepared, whichever document is being
                  // heard.
                  if (auto* transport = e.context.transport.get())
                      transport->stop();
                  // An empty result means there is no change to run, and the command then ends
                  // without a message.
                  if (auto change = Operations::bounceChange (*e.document, e.context.options.autoLatencyBounce, e.context.scratch))
                  {
                      // The title must be built before the call below, because the change is moved
                      // into runOperation and its name cannot be relied on afterwards.
                      const auto title = TRANS ("Unable to Complete {0}").replace ("{0}", change->name);
                      e.runOperation (std::move (*change), {}, title);
                  }
              } },
            { Id::denoiseAI, [] (const Editor&, const Context& c) { return c.free && c.withAudio; },
              [] (Editor& e, const Context&) { e.denoise(); } },
            { Id::separateStems, [] (const Editor&, const Context& c) { return c.free && c.withAudio; },
              [] (Editor& e, const Context&) { e.separateStems(); } },
            { Id::guessTempo, withAudio, [] (Editor& e, const Context&) { e.guessTempo(); } },
            { Id::findSongStructure, withAudio, [] (Editor& e, const Context&) { e.findSongStructure(); } },
            { Id::reanalyze, withAudio, [] (Editor& e, const Context&) { e.reAnalyze(); } },
            { Id::transcribe, withAudio, [] (Editor& e, const Context&) { e.transcribe(); } },
            { Id::removeTranscript,
              [] (const Editor& e, const Context& c)
              {
                  // Two cases enable the command: a transcript is on show, or one is being made
                  // for this document's source. In the second case the command serves to cancel,
                  // even though there is no finished lane yet.
                  const auto source = e.document->getTranscriptSource();
                  return c.free && (e.document->getTranscript (e.document->getShownTranscriptSource()) != nullptr
                                    || (e.transcriber.isTranscribing() && e.transcriber.getSource() == source));
              },
              [] (Editor& e, const Context&)
              {
                  const auto source = e.document->getTranscriptSource();
                  // Remembered before the stop, because the last step needs to know whether a run
                  // was interrupted and the transcriber can no longer tell by then. A run for a
                  // different source is left alone.
                  const auto stopping = e.transcriber.isTranscribing() && e.transcriber.getSource() == source;
                  if (stopping)
                      e.transcriber.stop();
                  auto& pending = e.pendingTranscriptions;
                  // Drops every queued request for this source. This has to precede the onChange
                  // call below: with the entry still queued, the queue could move on to the very
                  // transcript being removed.
                  pending.erase (std::remove (pending.begin(), pending.end(), source), pending.end());
                  // Looked up by the source on show, which is asked for separately from the source
                  // used for the queue. If no lane exists yet, as when a first run is cancelled,
                  // there is nothing to remove.
                  if (const auto* lane = e.document->getTranscript (e.document->getShownTranscriptSource()))
                      e.document->removeAnnotationLane (lane->id);
                  // A stopped run delivers no end: the queue moves on from here instead.
                  if (stopping && e.transcriber.onChange)
                      e.transcriber.onChange();
                  else
                      e.updateTranscriptStatus();
              } },
            { Id::fixPlosives, withMain, [] (Editor& e, const Context&) { e.fixProblems (Problem::plosive, {}); } },
            { Id::fixSibilance, withMain, [] (Editor& e, const Context&) { e.fixProblems (Problem::sibilance, {}); } },
            { Id::fixAllProblems, withMain, [] (Editor& e, const Context&) { e.fixProblems (std::nullopt, {}); } },
            { Id::silenceDamagedAudio, withMain, [] (Editor& e, const Context&) { e.fixProblems (Problem::damagedAudio, {}); } },

            //==========================================================================
            // Tracks, repairs and conversions
            { Id::newTrack, {}, [newTrack] (Editor& e, const Context& c) { newTrack (e, c, std::max (1, c.state->audio.getNumChannels())); } },
            { Id::newMonoTrack, {}, [newTrack] (Editor& e, const Context& c) { newTrack (e, c, 1); } },
            { Id::newStereoTrack, {}, [newTrack] (Editor& e, const Context& c) { newTrack (e, c, 2); } },
            { Id::deleteTrack,
              [] (const Editor& e, const Context& c)
              {
                  // Track 0 does not count as deletable here, so a selection holding only that one
                  // leaves the command disabled. With 0 and 2 selected it is enabled.
                  const auto& chosen = e.document->getSelectedTracks();
                  return c.free && std::any_of (chosen.begin(), chosen.end(), [] (int t) { return t != 0; });
              },
              [] (Editor& e, const Context&) { e.deleteSelectedTracks(); },
              [] (const Editor& e, const Context&, juce::ApplicationCommandInfo& info)
              {
                  const auto& chosen = e.document->getSelectedTracks();
                  // Counts the same tracks as the enabling rule, leaving out 0. Selecting 0 and 2
                  // gives one and the singular name; 1 and 2 give two and the plural.
                  const auto count = std::count_if (chosen.begin(), chosen.end(), [] (int t) { return t != 0; });
                  info.shortName = count > 1 ? TRANS ("Delete Tracks") : TRANS ("Delete Track");
              } },
            { Id::convertToMono, [] (const Editor&, const Context& c) { return c.withAudio && (c.state->audio.getNumChannels() != 1 || c.hasTracks); },
              [] (Editor& e, const Context&) { e.convertChannelCount (1); } },
            { Id::convertToStereo, [] (const Editor&, const Context& c) { return c.withAudio && (c.state->audio.getNumChannels() != 2 || c.hasTracks); },
              [] (Editor& e, const Context&) { e.convertChannelCount (2); } },
            { Id::convertSampleRate, withAudio, [] (Editor& e, const Context&) { e.changeSampleRate (true); } },
            { Id::modifySampleRate, withAudio, [] (Editor& e, const Context&) { e.changeSampleRate (false); } },
            { Id::findPeak, withAudio, [] (Editor& e, const Context&) { e.findPeak(); } },
            { Id::mix, [] (const Editor&, const Context& c) { return c.withAudio && c.clipboardAudio; },
              [] (Editor& e, const Context&) { e.mixClipboard(); } },
            { Id::crossfadeLoop, [] (const Editor&, const Context& c) { return c.withAudio && c.hasLoop; },
              [] (Editor& e, const Context&) { e.crossfadeLoop(); } },
            { Id::loopTuner, [] (const Editor&, const Context& c) { return c.withAudio && (c.hasLoop || ! c.emptySelection); },
              [] (Editor& e, const Context& c)
              {
                  const auto& markers = c.state->markers;
                  // An existing loop takes precedence over the selection as the starting range.
                  // The enabling rule ensures that at least one of the two is there.
                  showLoopTuner (e.context, *e.document, markers.loop ? markers.loop->range : c.selection,
                                 [weak = Weak (&e), rate = c.rate] (juce::Range<int64> tuned)
                                 {
                                     // The tuned range is applied as a line of script text, with
                                     // both ends formatted at the rate copied when the tuner was
                                     // opened. If the editor has closed in the meantime, the
                                     // result is dropped.
                                     if (weak != nullptr)
                                         weak->runLine ("loop " + Script::formatTime (tuned.getStart(), rate) + " to "
                                                        + Script::formatTime (tuned.getEnd(), rate));
                                 });
              } },
            { Id::perpetualLooper, [] (const Editor&, const Context& c) { return c.withAudio && c.hasLoop && c.state->audio.getNumChannels() <= 2; },
              [] (Editor& e, const Context&) { e.perpetualLooper(); } },
            { Id::repairClick,
              [] (const Editor&, const Context& c)
              { return c.withSelection && c.mainTargeted && c.rate * 0.02 >= (double) c.selection.getLength(); },
              [] (Editor& e, const Context&) { e.repairClicks (true); } },
            { Id::repairClicks, withAudio, [] (Editor& e, const Context&) { e.repairClicks (false); } },
            { Id::stripSilence, withAudio, [] (Editor& e, const Context&) { e.stripSilence(); } },
            { Id::threshold, withAudio, [] (Editor& e, const Context&) { e.findSounds (false); } },
            { Id::autoDefineTracks, withAudio, [] (Editor& e, const Context&) { e.findSounds (true); } },
            { Id::voiceoverDucking, [] (const Editor&, const Context& c) { return c.withAudio && c.clipboardAudio; },
              [] (Editor& e, const Context&) { e.voiceoverDucking(); } },
            { Id::addTrackFromFile, {},
              [] (Editor& e, const Context&)
              {
                  // Kept in a member because launchAsync returns at once and the chooser must stay
                  // alive until its callback has run. A local one would be destroyed on return,
                  // which would dismiss the dialog.
                  e.fileChooser = std::make_unique<juce::FileChooser> (TRANS ("Add a track from a file"), juce::File(),
                                                                       e.context.audioFileIO.getReadableWildcard());
                  e.fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                                              [weak = Weak (&e)] (const juce::FileChooser& chooser)
                                              {
                                                  // Several files may be chosen, and each goes to
                                                  // addTrackFromFile in turn. Cancelling gives an
                                                  // empty result list, so the loop then does nothing.
                                                  if (weak != nullptr)
                                                      for (auto& file : chooser.getResults())
                                                          weak->addTrackFromFile (file);
                                              });
              } },
            { Id::combineTracks, [] (const Editor& e, const Context& c) { return c.withAudio && e.document->getTracksToCombine().size() > 1; },
              [] (Editor& e, const Context&) { e.combineTracks(); } },
        };
        // Refers to the static table, so the reference and the addresses of its rows stay valid
        // for callers to keep.
        return rows;
    }

    // Gives the row for an id, or null if the table has none, so callers must test the result
    // before using it.
    const DocumentEditor::CommandRow* DocumentEditor::findCommandRow (juce::CommandID id)
    {
        // Built once, on the first lookup. It stores pointers into the static table, which holds
        // because that vector is const and never reallocates; were rows added later, the pointers
        // could dangle.
        static const auto index = []
        {
            std::map<juce::CommandID, const CommandRow*> map;
            // emplace keeps an existing entry, so if an id appeared twice, the earlier row would
            // win and the later one could not be reached through this lookup.
            for (const auto& row : getCommandRows())
                map.emplace (row.id, &row);
            return map;
        }();
        const auto found = index.find (id);
        return found != index.end() ? found->second : nullptr;
    }
}

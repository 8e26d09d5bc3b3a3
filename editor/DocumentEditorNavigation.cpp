/*
 * Moves the insertion point and the view of the time line, and stops playback. An insertion point
 * is an empty selection, so each jump sets the document's selection and then, where needed,
 * scrolls through goTo, which keeps the zoom. Steps that may leave the view alone read the visible
 * range before they change the selection, so they judge by what the user was looking at.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "controls/dialogs/TimeForms.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
    }

    //==============================================================================
    void DocumentEditor::moveInsertionPoint (int64 position)
    {
        const auto visible = timeline.getVisibleRange();
        document->setSelection ({ position, position });
        if (! visible.contains (position))
            goTo (position);
    }

    void DocumentEditor::placeInsertionPointAndGo (int64 position)
    {
        document->setSelection ({ position, position });
        goTo (position);
    }

    void DocumentEditor::stepToMarker (const CommandContext& c, bool forward)
    {
        const auto visible = timeline.getVisibleRange();
        // Searches from the edge that faces the direction of travel, so a step from a selection
        // passes over the boundaries inside it.
        const auto p = getNextBoundary (c.state->markers, c.length, forward ? c.selection.getEnd() : c.selection.getStart(), forward);
        document->setSelection ({ p, p });
        if (! visible.contains (p))
            goTo (p);
        inspector.showMarkerAt (p);
    }

    void DocumentEditor::stepToSection (const CommandContext& c, bool forward, bool extend)
    {
        // Tab in a text field of the window moves the focus, as everywhere else.
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
            dynamic_cast<juce::TextEditor*> (focused) != nullptr)
        {
            // True moves to the next field. Going back, or extending, moves to the previous one.
            focused->moveKeyboardFocusToSibling (forward && ! extend);
            return;
        }
        const auto visible = timeline.getVisibleRange();
        const auto range = getNextSection (c.state->markers, c.length, c.selection, forward, extend);
        document->setSelection (range);
        inspector.showRegionSelected (range);
        // `p` is the edge the step moved towards. The view stays if the start and that edge are in
        // sight; an end at the document's length counts as in sight.
        auto p = forward ? range.getEnd() : range.getStart();
        if (visible.contains (range.getStart()) && (visible.contains (p) || p == c.length))
            return;
        // A section that fits in the view is centred as a whole. A longer one is centred on the
        // edge `p`, as its middle could leave both edges out of sight.
        if ((double) range.getLength() < timeline.samplesPerPixel * (double) timeline.width)
            p = range.getStart() + range.getLength() / 2;
        goTo (p);
    }

    void DocumentEditor::askForTimeToGoTo (double rate, int64 from)
    {
        askForDuration (TRANS ("Go To"), TRANS ("Time"), context, rate, from,
                        [weak = juce::Component::SafePointer<DocumentEditor> (this)] (int64 time)
                        {
                            if (weak == nullptr)
                                return;
                            // The length is read when the answer comes, not when the form opens,
                            // so a time past the present end lands on the end.
                            const auto t = std::min (time, weak->document->getState()->audio.getLength());
                            weak->document->setSelection ({ t, t });
                            weak->goTo (t);
                        },
                        true);
    }

    //==============================================================================
    void DocumentEditor::scrollByPage (double pages)
    {
        // A page is nine tenths of the view, so a tenth stays in sight: with 80000 samples
        // visible, one page moves 72000. Negative values go back.
        timeline.setView (timeline.viewStart + pages * 0.9 * timeline.samplesPerPixel * (double) timeline.width, timeline.samplesPerPixel);
    }

    void DocumentEditor::zoomOutAll()
    {
        timeline.showRange ({ 0, std::max<int64> (timeline.documentLength, 0) });
    }

    void DocumentEditor::zoomVertically (float factor)
    {
        timeline.setVerticalZoom (timeline.verticalZoom * factor);
        waveform.repaint();
    }

    //==============================================================================
    void DocumentEditor::stopPlaying()
    {
        if (auto* transport = context.transport.get())
            transport->stop();
        // Cleared even without a transport, so stopping also forgets a paused position.
        playback.pausedAt.reset();
    }

    void DocumentEditor::stopAndGoToStart()
    {
        // Has to be read before stopPlaying ends the playback. The first call while playing only
        // stops; a call when stopped goes to the start.
        const auto wasPlaying = playback.isPlayingThis();
        stopPlaying();
        if (! wasPlaying)
            placeInsertionPointAndGo (0);
    }

    void DocumentEditor::stopAndExtendSelection (Range selection)
    {
        if (! playback.isPlayingThis())
            return;
        // The position is taken before the transport stops. The selection's start is the fixed end
        // and its old end is dropped: 1000 to 2000 with playback at 5000 becomes 1000 to 5000, and
        // at 400 it becomes 400 to 1000.
        const auto p = context.transport->getPosition();
        stopPlaying();
        document->setSelection ({ std::min (p, selection.getStart()), std::max (p, selection.getStart()) });
    }

    void DocumentEditor::goTo (int64 position)
    {
        const auto visible = timeline.samplesPerPixel * (double) timeline.width;
        // Puts the position in the middle: at 100 samples per pixel and 800 pixels, going to
        // 100000 starts the view at 60000.
        timeline.setView ((double) position - visible * 0.5, timeline.samplesPerPixel);
    }

    void DocumentEditor::zoomToSample (int64 position)
    {
        // Half a sample per pixel draws each sample two pixels wide. The view then holds half as
        // many samples as pixels, so a quarter of the width is the half view that centres the
        // position.
        timeline.setView ((double) position - (double) timeline.width * 0.25, 0.5);
    }
}

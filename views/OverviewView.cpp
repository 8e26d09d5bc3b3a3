/*
 * Draws the whole document's mix in one strip and turns clicks in it into moves of the shared time
 * line. Document, time line and transport messages ask for a repaint and wake a 15 Hz timer, which
 * puts itself to sleep once nothing is playing and the drawn mix is up to date. paint compares the
 * current state, width and mix controls with the cached ones, recomputes the mix columns only on a
 * difference, and hands everything to OverviewDrawing. The timer owns playheadX, where -1 means no
 * playhead.
 */
#include "views/OverviewView.h"

#include "app/AppContext.h"
#include "app/look/Colours.h"
#include "analysis/BackgroundAnalyser.h"
#include "audio/Transport.h"
#include "controls/OptionClick.h"
#include "platform/gui/OnScreen.h"
#include "document/Localization.h"
#include "views/OverviewDrawing.h"
#include "views/WaveformDrawing.h"

namespace varn
{
    OverviewView::OverviewView (AppContext& c, Document& d, TimelineView& t) : context (c), document (d), timeline (t)
    {
        // An opaque component must cover its whole area, so paint fills the background even when
        // there is no audio to show.
        setOpaque (true);
        setTooltip (tr ("Click to show that part and play from there; Shift-click to show it only"));
        document.addListener (this);
        timeline.addChangeListener (this);
        // The transport can be absent, so adding the listener here, removing it in the destructor
        // and asking for the position in timerCallback are each guarded.
        if (context.transport != nullptr)
            context.transport->stateChanged.addChangeListener (this);
        wake();
    }

    OverviewView::~OverviewView()
    {
        if (context.transport != nullptr)
            context.transport->stateChanged.removeChangeListener (this);
        timeline.removeChangeListener (this);
        document.removeListener (this);
    }

    juce::int64 OverviewView::positionAt (const juce::MouseEvent& e) const
    {
        const auto length = std::max<juce::int64> (0, document.getState()->audio.getLength());
        if (getWidth() <= 0)
            return 0;
        // The x is scaled by the share of the width: x = 200 in a strip 800 wide over 1,000,000
        // samples gives 250,000. A drag that leaves the strip is held to 0 or the length.
        return juce::jlimit<juce::int64> (0, length, (juce::int64) (e.position.x / (float) getWidth() * (double) length));
    }

    void OverviewView::moveViewTo (float x)
    {
        const auto length = (double) document.getState()->audio.getLength();
        // The position under the mouse becomes the left edge of the view, not its middle. The time
        // line limits the start itself, so an x outside the strip or close to the end needs no
        // check here.
        timeline.setView (getWidth() > 0 ? (double) x / getWidth() * length : 0.0, timeline.samplesPerPixel);
    }

    void OverviewView::mouseDown (const juce::MouseEvent& e)
    {
        // The view moves before onClick runs, so the editor's handler already finds the time line
        // at its new place.
        moveViewTo (e.position.x);
        if (onClick && document.getState()->audio.getLength() > 0)
            onClick (positionAt (e), ! isOptionClick (e.mods));
    }

    void OverviewView::mouseDrag (const juce::MouseEvent& e)
    {
        moveViewTo (e.position.x);
    }

    void OverviewView::timerCallback()
    {
        const auto* transport = context.transport.get();
        const auto heard = transport != nullptr ? transport->getShownPosition (document) : std::nullopt;
        const auto playing = heard.has_value();
        const auto length = document.getState()->audio.getLength();
        // A hidden strip doesn't count as out of date: it would never be painted, the cache would
        // stay old and the timer would run on for nothing. visibilityChanged wakes it again.
        const bool outOfDate = length > 0 && isOnScreen (*this) && (! cacheComplete || ! sameMix (document.getMixer()->snapshot(), cachedMixer));
        // A stale mix needs the full strip; otherwise only the five columns around the old
        // playhead are redrawn, to wipe it before playheadX changes below.
        if (outOfDate)
            repaint();
        else if (playheadX >= 0.0f)
            repaint ((int) playheadX - 2, 0, 5, getHeight());
        // The rest of this last tick still runs, so playheadX goes back to -1 before the repaint
        // asked for above is carried out.
        if (! outOfDate && ! playing)
            stopTimer();

        if (playing && length > 0)
        {
            playheadX = (float) ((double) *heard / (double) length * getWidth());
            if (playheadX >= 0.0f)
                repaint ((int) playheadX - 2, 0, 5, getHeight());
        }
        else
        {
            playheadX = -1.0f;
        }
    }

    void OverviewView::wake()
    {
        if (! isTimerRunning())
            startTimerHz (15);
    }

    void OverviewView::paint (juce::Graphics& g)
    {
        const auto state = document.getState();
        const auto length = state->audio.getLength();
        if (length <= 0 || getWidth() <= 0)
        {
            g.fillAll (Colours::overviewBg);
            return;
        }

        // The mix costs a pass over the whole document: only again when the state, the width
        // or the mix controls changed, or while overviews are still being built.
        const auto mixer = document.getMixer()->snapshot();
        // States are compared by pointer. Holding cachedState keeps the old state alive, so a new
        // one can't turn up at the same address and pass for it.
        if (! (state == cachedState && getWidth() == cachedWidth && cacheComplete && sameMix (mixer, cachedMixer)))
        {
            WaveformSummary::computeMix (*state, mixer, 0.0, (double) length / getWidth(), getWidth(), mixColumns);
            // Complete means the main audio and every track are ready; a single unfinished one
            // makes the next paint compute the mix again.
            cacheComplete = WaveformDrawing::overviewsComplete (state->audio);
            for (auto& track : state->tracks)
                cacheComplete = cacheComplete && WaveformDrawing::overviewsComplete (track.audio);
            cachedState = state;
            cachedWidth = getWidth();
            cachedMixer = mixer;
            // Overviews still being built are drawn again as they fill in.
            if (! cacheComplete)
                wake();
        }

        const auto silences = analyser != nullptr ? analyser->getSilences (3.0) : std::vector<juce::Range<juce::int64>>();
        const auto& options = context.options;
        // The scene holds references to the locals above, so state and silences must outlive the
        // paint call.
        OverviewDrawing::Scene scene { *state, document, mixColumns, silences, analyser != nullptr,
                                       options.contentColours, options.showChords, options.showOverviewMarkers,
                                       timeline, playheadX };
        OverviewDrawing::paint (g, getLocalBounds(), scene);
    }

    bool OverviewView::sameMix (const std::map<int, TrackControls>& a, const std::map<int, TrackControls>& b)
    {
        // A key missing on one side has the default controls: the first pan of a track adds
        // its key but changes nothing the mix shows.
        const auto covers = [] (const std::map<int, TrackControls>& from, const std::map<int, TrackControls>& other)
        {
            for (const auto& [key, controls] : from)
            {
                const auto found = other.find (key);
                const auto theirs = found != other.end() ? found->second : TrackControls();
                if (controls.gain != theirs.gain || controls.muted != theirs.muted || controls.solo != theirs.solo)
                    return false;
            }
            return true;
        };
        // Both directions are needed: with a empty and track 3 muted in b, covers (a, b) has
        // nothing to compare and passes, and only covers (b, a) finds the difference. Pan and
        // output are left out of the comparison.
        return covers (a, b) && covers (b, a);
    }
}

#pragma once

#include "document/Document.h"
#include "effects/Problem.h"
#include "views/TimelineView.h"
#include "views/TrackLane.h"
#include "views/WaveformDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace varn
{
    class AppContext;

    /** The large view in the middle of a document editor: the marker lane at the top, the mix
        lane, and one lane per source with one row per channel. It reads immutable snapshots of
        the document and never changes audio. It lays the lanes out and draws them with the
        selection and the playhead; overlays and mouse editing build on these members.

        Message thread only.
    */
    class WaveformView : public juce::Component,
                         private Document::Listener,
                         private juce::ChangeListener,
                         private juce::Timer
    {
    public:
        WaveformView (AppContext& context, Document& document, TimelineView& timeline);
        ~WaveformView() override;

        //==============================================================================
        // Set by the document editor, called by the mouse handling.
        std::function<void (int markerId, bool focusName)> onShowMarker;
        std::function<void (int regionId, bool focusName)> onShowRegion;
        std::function<void()> onDoubleClickPlay;
        std::function<void (juce::int64 position, int channel, double samplesPerPixel)> onRepairClick;
        std::function<void (int source)> onAutomationMenu;

        //==============================================================================
        /** Chords are shown here and the document has a chords or keys lane of the main audio. */
        bool hasChordRow() const;
        int getMarkerLaneHeight() const;
        juce::Rectangle<int> getLanesArea() const;
        juce::Rectangle<int> getTracksArea() const;
        std::vector<TrackLane> layoutLanes (const DocumentState& state) const;
        int getMaxTrackScroll() const;
        /** The sample under an x, rounded and clamped to the document. */
        juce::int64 xToPosition (float x) const;

        //==============================================================================
        void setChordsShown (bool shown);
        void setProblems (std::vector<Problem> problems);
        const std::vector<Problem>& getProblems() const noexcept   { return problems; }
        /** The position playback is heard at in this document, or none. */
        void setHeardPosition (std::optional<juce::int64> position);

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void documentChanged (Document&) override;
        void selectionChanged (Document&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void timerCallback() override;
        void repaintPlayhead();

        AppContext& context;
        Document& document;
        TimelineView& timeline;

        std::vector<Problem> problems;
        WaveformDrawing::Buffers buffers;
        float playheadX = -1.0f;
        bool overviewsPending = false;
        bool chordsShown = true;
        std::optional<juce::int64> heardPosition;
        juce::VBlankAttachment displayRefresh;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
    };
}

#pragma once

#include "document/Document.h"
#include "effects/Problem.h"
#include "views/TimelineView.h"
#include "views/TrackLane.h"
#include "views/WaveformDrawing.h"
#include "views/WaveformOverlays.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <set>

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
        /** The position playback is heard at in this document, or none: marks the chord
            there, repainting only the chord row. */
        void setHeardPosition (std::optional<juce::int64> position);

        //==============================================================================
        // Overlays
        using CursorLine = WaveformOverlays::CursorLine;
        using Range = juce::Range<juce::int64>;

        /** Shows the ranges a search found: single positions when startsOnly, else ranges. An
            empty list removes them. */
        void showFound (std::vector<Range> ranges, bool startsOnly);
        /** The problems marked on a row: those of the main audio while the problems lane is shown. */
        std::vector<Problem> getProblemsIn (const TrackLane& lane) const;
        bool isInChordRow (juce::Point<float> point) const;
        /** The chords-lane item under the point in the chord row, or null. */
        const Annotation* findChordAt (juce::Point<float> point) const;
        /** Moves, shows (with a point, while the option is on) or hides the cursor-info box. */
        void moveCursorInfo (std::optional<juce::Point<float>> point, bool showSelection);
        /** The lines the cursor-info box shows; empty while it is hidden. */
        std::vector<CursorLine> getCursorInfo() const;
        juce::Rectangle<int> getCursorInfoBox() const noexcept      { return cursorInfoBox; }
        std::optional<Range> getHeardChord() const noexcept         { return heardChord; }
        float getPlayheadX() const noexcept                         { return playheadX; }

        /** On every display refresh: moves the playhead and the scrub line by repainting the
            strips they leave and enter, and keeps the play position in view. */
        void repaintPlayhead();

        //==============================================================================
        // Mouse selection (WaveformMouse.cpp), cursors and wheel (WaveformCursors.cpp)

        /** A selection drag from its press to its release. */
        struct SelectionDrag
        {
            bool active = false;
            bool snapAnchor = false;        // Shift was up at the press: the anchor snaps at release
            bool toMarker = false;          // the moving end sits on a boundary (Shift+Ctrl)
            juce::ModifierKeys modifiers;
            std::optional<int> stereoSource;
            bool started = false;           // moved 4 px or more
            bool laneDrag = false;
            bool inMixLane = false;
            std::set<int> tracksAtPress, channelsAtPress;
            int channelSourceAtPress = 0;
        };

        /** One channel row, as the stereo side pick sees it. */
        struct StereoLane
        {
            int source = 0;
            int channel = 0;
            juce::Rectangle<int> bounds;
        };

        /** A source and one of its two channels, or none of them for both. */
        struct StereoPick
        {
            int source = 0;
            std::set<int> channels;
            bool operator== (const StereoPick&) const = default;
        };

        static std::optional<StereoPick> findStereoSide (const std::vector<StereoLane>& lanes, juce::Point<float> point,
                                                         std::optional<int> source);
        /** From the anchor farther from the position (a tie keeps the end) to the position. */
        static juce::Range<juce::int64> extendedTo (juce::Range<juce::int64> range, juce::int64 position);

        juce::int64 snapped (juce::int64 position, juce::ModifierKeys modifiers) const;
        juce::int64 clickPosition (float x, juce::ModifierKeys modifiers, juce::Range<juce::int64> range, bool snap) const;
        /** The boundary nearest to the position, on its side of the range. */
        juce::int64 nearestMarker (juce::int64 position, juce::Range<juce::int64> range) const;
        void selectBetweenMarkers (juce::int64 position);
        void snapSelectionDrag();
        void beginScrub (float x);
        std::optional<StereoPick> findStereoSideAt (juce::Point<float> point, std::optional<int> source) const;
        void selectStereoSide (const StereoPick& pick);
        void updateMouseCursor (juce::Point<float> point);

        static juce::MouseCursor getSelectCursor();

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMagnify (const juce::MouseEvent&, float scale) override;

        juce::int64 anchor = 0;
        SelectionDrag selectionDrag;
        bool optionZoom = false;
        bool scrubbing = false;
        juce::int64 scrubPosition = 0;
        float scrubX = -100.0f;
        juce::Range<juce::int64> selectionAtScrubStart;
        bool menuShowing = false;
        juce::uint32 menuClosedAt = 0;
        bool ignoreGesture = false;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void documentChanged (Document&) override;
        void selectionChanged (Document&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void timerCallback() override;
        void repaintChordRow();

        AppContext& context;
        Document& document;
        TimelineView& timeline;

        std::vector<Range> foundRanges;
        bool foundStartsOnly = true;
        juce::Point<float> cursorPoint;
        bool cursorInfoShown = false, cursorShowsSelection = false;
        juce::Rectangle<int> cursorInfoBox;
        std::vector<Problem> problems;
        WaveformDrawing::Buffers buffers;

        float playheadX = -1.0f;
        bool overviewsPending = false;
        bool chordsShown = true;
        std::optional<juce::int64> heardPosition;
        std::optional<Range> heardChord;
        juce::VBlankAttachment displayRefresh;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
    };
}

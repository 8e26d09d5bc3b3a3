#pragma once

#include "document/Document.h"
#include "document/Envelope.h"
#include "effects/Problem.h"
#include "views/TimelineView.h"
#include "views/TrackLane.h"
#include "views/WaveformDrawing.h"
#include "views/WaveformOverlays.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <set>

namespace varn
{
    class AppContext;

    /** "Volume", "Pan", or a plug-in's name and parameter (a missing plug-in's when its slot is empty). */
    juce::String getAutomationName (Document& document, AutomationParam param);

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
        const std::vector<Range>& getFound() const noexcept     { return foundRanges; }
        bool isFoundStartsOnly() const noexcept                 { return foundStartsOnly; }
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
        void mouseExit (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMagnify (const juce::MouseEvent&, float scale) override;

        //==============================================================================
        // Gestures with state of their own: envelope points (WaveformEnvelopes.cpp), blocks
        // under the Move tool (WaveformBlocks.cpp), the pencil (WaveformPencil.cpp), and
        // markers, region and loop edges (WaveformMarkers.cpp).

        /** A lane that shows an envelope: the key it is stored under (0 for insert parameters). */
        struct EnvelopeLane
        {
            int key = 0;
            AutomationParam param = volumeParam;
            juce::Rectangle<int> bounds;
            int source = 0;
        };

        struct EnvelopeHit
        {
            std::optional<size_t> lane;     // index into the lanes tested
            std::optional<size_t> point;
            bool onLine = false;
        };

        /** A breakpoint dragged from its press; the document is untouched until the release. */
        struct EnvelopeDrag
        {
            int key = 0;
            AutomationParam param = volumeParam;
            Envelope envelope;
            size_t index = 0;
            bool added = false;
            bool moved = false;
            // The scale of the lane the press hit, also when the envelope shows on several.
            juce::Rectangle<int> bounds;
        };

        std::vector<EnvelopeLane> getEnvelopeLanes (const DocumentState& state) const;
        /** The envelope as shown now, with a drag, block preview or pencil stroke applied. */
        Envelope getShownEnvelope (int key, AutomationParam param) const;
        /** What an empty envelope shows: 0, or an insert parameter's current value. */
        float getDefaultValue (AutomationParam param) const;
        static float valueToY (AutomationParam param, float value, juce::Rectangle<int> bounds);
        static float yToValue (AutomationParam param, float y, juce::Rectangle<int> bounds);
        EnvelopeHit hitTestEnvelopes (const std::vector<EnvelopeLane>& lanes, juce::Point<float> point) const;
        bool envelopeMouseDown (const juce::MouseEvent&);
        void envelopeDragTo (const juce::MouseEvent&);
        void finishEnvelopeDrag();
        void paintEnvelopes (juce::Graphics&, const DocumentState& state);

        /** A block moved or trimmed under the Move tool, with the document as it would become. */
        struct BlockDrag
        {
            int trackId = 0;
            TrackBlock block;
            juce::Range<juce::int64> newRange;
            juce::int64 newPosition = 0;
            int mode = 0;                       // -1 trims the start, 0 moves, +1 trims the end
            juce::int64 pressPosition = 0;
            std::shared_ptr<const DocumentState> preview;
        };

        std::optional<BlockDrag> findBlockAt (juce::Point<float> point) const;
        void blockDragTo (const juce::MouseEvent&);
        void finishBlockDrag();
        void paintBlocks (juce::Graphics&, const std::vector<TrackLane>& lanes);

        /** Drawn samples of one channel, or drawn points of an envelope lane. */
        struct PencilStroke
        {
            int source = 0;
            int channel = 0;
            std::optional<EnvelopeLane> envelopeLane;
            juce::Rectangle<int> bounds;
            std::map<juce::int64, float> points;
            juce::Point<float> last;
        };

        bool pencilMouseDown (const juce::MouseEvent&);
        void pencilDrag (juce::Point<float> point);
        float pencilValue (float y) const;
        void finishPencil();

        /** A region or loop edge under the pointer: kind 0 none, 1 region start, 2 region end,
            3 loop start, 4 loop end. */
        struct EdgeHit
        {
            int kind = 0;
            int regionId = 0;
            juce::int64 position = 0;
        };

        /** Markers and region edges inside the selection moved together (Alt-drag). */
        struct GroupDrag
        {
            juce::Range<juce::int64> selection;
            juce::int64 itemPosition = 0;
            juce::int64 pressPosition = 0;
            juce::int64 offset = 0;
        };

        int findMarkerAt (juce::Point<float> point) const;
        int findRegionAt (juce::Point<float> point) const;
        EdgeHit findEdgeAt (juce::Point<float> point) const;
        std::optional<juce::int64> findGroupItemAt (juce::Point<float> point) const;
        /** The range as drawn while one of its edges is dragged. */
        juce::Range<juce::int64> withEdgeDrag (juce::Range<juce::int64> range, bool loop, int regionId) const;
        juce::int64 dragPosition (const juce::MouseEvent&) const;
        /** The markers as drawn now, with a marker, edge or group drag applied. */
        MarkerList getShownMarkers (const DocumentState& state) const;
        void editMarker (int id);
        void editRegion (int id);
        /** The commits at release: each makes its undo step only when something moved. */
        void finishMarkerDrag();
        void finishEdgeDrag();
        void finishGroupDrag();

        int draggedMarker = 0;
        juce::int64 draggedMarkerPosition = 0;
        EdgeHit draggedEdge;
        juce::int64 draggedEdgePosition = 0;
        std::optional<GroupDrag> groupDrag;
        std::optional<EnvelopeDrag> envelopeDrag;
        std::optional<PencilStroke> pencilStroke;
        std::optional<BlockDrag> blockDrag;
        bool chordClick = false;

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

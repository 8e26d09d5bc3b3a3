/*
 * Turns mouse gestures on the two pane edges into pane sizes that the editor holds. The base class
 * runs the gesture: a press notes the size, a drag works out a new one from it and lays the editor
 * out again, and a release passes it to the options. The subclasses supply the limits, the drag
 * direction and the unit, a share of the main area's height for the overview and a width for the
 * Inspector.
 */
#include "editor/PaneEdge.h"

#include "app/AppContext.h"
#include "editor/DocumentEditor.h"

#include <cmath>

namespace varn
{
    int PaneEdge::largestOverview (int mainAreaHeight)
    {
        // A main area 400 high allows 240; one 40 high would allow 24, so 30 wins and the limits
        // in resizePane never cross.
        return std::max ((int) std::nearbyint (0.6 * mainAreaHeight), minOverviewHeight);
    }

    PaneEdge::PaneEdge (DocumentEditor& e, const juce::MouseCursor& cursor) : editor (e)
    {
        setMouseCursor (cursor);
        setRepaintsOnMouseActivity (false);
    }

    void PaneEdge::mouseDown (const juce::MouseEvent&)
    {
        startValue = getPaneSize();
    }

    void PaneEdge::mouseDrag (const juce::MouseEvent& e)
    {
        // The drag distance counts from the press, so it is added to startValue; adding it to the
        // current size would count earlier movement twice.
        resizePane (startValue, e);
        editor.resized();
    }

    void PaneEdge::mouseUp (const juce::MouseEvent&)
    {
        save();
    }

    void PaneEdge::mouseDoubleClick (const juce::MouseEvent&)
    {
        setDefaultSize();
        editor.resized();
        save();
    }

    OverviewEdge::OverviewEdge (DocumentEditor& e) : PaneEdge (e, juce::MouseCursor::UpDownResizeCursor) {}

    int OverviewEdge::getPaneSize() const
    {
        return editor.getOverviewHeight (editor.mainHeight);
    }

    void OverviewEdge::resizePane (int startSize, const juce::MouseEvent& e)
    {
        const auto height = juce::jlimit (minOverviewHeight, largestOverview (editor.mainHeight),
                                          startSize + e.getDistanceFromDragStartY());
        // From 100 in a main area of 400, a drag 40 down stores 140 / 400 = 0.35. Without a height
        // there is nothing to divide by.
        editor.overviewShare = editor.mainHeight < 1 ? defaultOverviewShare : (float) height / (float) editor.mainHeight;
    }

    void OverviewEdge::setDefaultSize()
    {
        editor.overviewShare = defaultOverviewShare;
    }

    void OverviewEdge::save() const
    {
        if (editor.context.options.overviewShare == editor.overviewShare)
            return;
        auto options = editor.context.options;
        options.overviewShare = editor.overviewShare;
        editor.context.setOptions (options);
    }

    InspectorEdge::InspectorEdge (DocumentEditor& e) : PaneEdge (e, juce::MouseCursor::LeftRightResizeCursor) {}

    int InspectorEdge::getPaneSize() const
    {
        return editor.getInspectorWidth();
    }

    void InspectorEdge::resizePane (int startSize, const juce::MouseEvent& e)
    {
        // The edge is left of its pane, so a drag to the left, a negative distance, widens it. An
        // editor 900 wide allows 300; at 600 a third is only 200, which leaves the width fixed at
        // 290.
        editor.inspectorWidth = juce::jlimit (defaultInspectorWidth, std::max (defaultInspectorWidth, editor.getWidth() / 3),
                                              startSize - e.getDistanceFromDragStartX());
    }

    void InspectorEdge::setDefaultSize()
    {
        editor.inspectorWidth = defaultInspectorWidth;
    }

    void InspectorEdge::save() const
    {
        if (editor.context.options.inspectorWidth == editor.inspectorWidth)
            return;
        // setOptions takes a whole set, so a copy carries the other options along unchanged.
        auto options = editor.context.options;
        options.inspectorWidth = editor.inspectorWidth;
        editor.context.setOptions (options);
    }
}

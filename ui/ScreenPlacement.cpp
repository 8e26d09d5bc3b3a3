#include "ui/ScreenPlacement.h"

namespace varn::ScreenPlacement
{
    namespace
    {
        constexpr int titleStrip = 24;
        constexpr int minimumVisibleWidth = 80;
    }

    juce::String describeScreens()
    {
        juce::StringArray lines;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            lines.add (display.totalArea.toString() + " / " + display.userArea.toString() + " @"
                       + juce::String (display.scale));
        return lines.joinIntoString ("\n");
    }

    juce::Rectangle<int> reachable (juce::Rectangle<int> bounds, const juce::Array<juce::Rectangle<int>>& areas)
    {
        if (areas.isEmpty())
            return bounds;

        const auto strip = bounds.withHeight (titleStrip);
        for (const auto& area : areas)
        {
            const auto overlap = area.getIntersection (strip);
            if (overlap.getWidth() >= juce::jmin (minimumVisibleWidth, strip.getWidth()) && overlap.getY() == strip.getY())
                return bounds;
        }

        // The nearest area takes the window, its top-left corner inside and as much of it as fits.
        auto nearest = areas.getFirst();
        for (const auto& area : areas)
            if (area.getCentre().getDistanceFrom (bounds.getCentre()) < nearest.getCentre().getDistanceFrom (bounds.getCentre()))
                nearest = area;

        const int x = juce::jlimit (nearest.getX(), juce::jmax (nearest.getX(), nearest.getRight() - bounds.getWidth()), bounds.getX());
        const int y = juce::jlimit (nearest.getY(), juce::jmax (nearest.getY(), nearest.getBottom() - bounds.getHeight()), bounds.getY());
        return bounds.withPosition (x, y);
    }

    void keepAllReachable()
    {
        juce::Array<juce::Rectangle<int>> areas;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            areas.add (display.userArea);

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        {
            auto* window = juce::TopLevelWindow::getTopLevelWindow (i);
            if (window == nullptr || ! window->isVisible() || ! window->isOnDesktop())
                continue;
            if (auto* peer = window->getPeer(); peer == nullptr || peer->isFullScreen() || peer->isMinimised())
                continue;
            const auto bounds = window->getScreenBounds();
            const auto moved = reachable (bounds, areas);
            if (moved != bounds)
                window->setTopLeftPosition (moved.getPosition());
        }
    }
}

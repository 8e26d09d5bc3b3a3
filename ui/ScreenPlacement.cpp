/*
 * Checks whether a window's title strip can still be reached on some screen and, if not, moves the
 * window onto one, shrinking it where it is too large. The decision is plain rectangle arithmetic
 * over a list of screens, so it needs no real window. The window version measures the frame and
 * title bar, asks for a placement of the outer bounds and converts the answer back. Nothing is
 * remembered between calls: screens are read from the desktop each time.
 */
#include "ui/ScreenPlacement.h"

namespace varn
{
    namespace
    {
        // Floors the left and top and ceils the right and bottom, so no part is lost: x 0.5 with
        // width 100 ends at 100.5 and becomes x 0 with width 101.
        juce::Rectangle<int> roundedOut (juce::Rectangle<double> area)
        {
            const int x = (int) std::floor (area.getX()), y = (int) std::floor (area.getY());
            return { x, y, (int) std::ceil (area.getRight()) - x, (int) std::ceil (area.getBottom()) - y };
        }
    }

    std::vector<juce::Rectangle<int>> ScreenPlacement::getScreens()
    {
        std::vector<juce::Rectangle<int>> screens;
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        // The primary goes first because keepReachable falls back to the front of the list for an
        // area that touches no screen.
        const auto* primary = displays.getPrimaryDisplay();
        if (primary != nullptr)
            screens.push_back (roundedOut (primary->userArea.toDouble()));
        for (const auto& display : displays.displays)
            if (&display != primary)
                screens.push_back (roundedOut (display.userArea.toDouble()));
        return screens;
    }

    juce::Rectangle<int> ScreenPlacement::keepReachable (juce::Rectangle<int> area, const std::vector<juce::Rectangle<int>>& screens,
                                                         int titleHeight)
    {
        if (screens.empty() || area.getWidth() < 1 || area.getHeight() < 1)
            return area;

        // A title taller than the area is cut to it; otherwise the full-height test below could
        // never pass.
        const int t = juce::jlimit (0, area.getHeight(), titleHeight);
        const int needed = juce::jmin (area.getWidth(), 100);
        const auto strip = area.withHeight (t);

        for (const auto& screen : screens)
        {
            // A strip without height is judged by its top edge, which may lie on the screen's
            // first row but not at its bottom. The overlap is negative when the two are apart,
            // which fails as needed is at least 1.
            if (t == 0)
            {
                const int overlap = juce::jmin (strip.getRight(), screen.getRight()) - juce::jmax (strip.getX(), screen.getX());
                if (area.getY() >= screen.getY() && area.getY() < screen.getBottom() && overlap >= needed)
                    return area;
                continue;
            }
            const auto shared = strip.getIntersection (screen);
            if (shared.getHeight() == t && shared.getWidth() >= needed)
                return area;
        }

        auto chosen = screens.front();
        // Starting at 0 with a strict comparison keeps the first screen when nothing overlaps and
        // the earlier one on a tie.
        juce::int64 best = 0;
        for (const auto& screen : screens)
        {
            const auto shared = area.getIntersection (screen);
            const auto size = (juce::int64) shared.getWidth() * shared.getHeight();
            if (size > best)
            {
                best = size;
                chosen = screen;
            }
        }

        // Size is settled before position, so the whole area then fits. On a screen from 0 to
        // 1920, a width of 800 at x 1500 moves to 1120.
        const int w = juce::jmax (0, juce::jmin (area.getWidth(), chosen.getWidth()));
        const int h = juce::jmax (0, juce::jmin (area.getHeight(), chosen.getHeight()));
        const auto fit = [] (int value, int start, int length, int size)
        {
            const int last = start + length - size;
            return last < start ? start : juce::jlimit (start, last, value);
        };
        return { fit (area.getX(), chosen.getX(), chosen.getWidth(), w), fit (area.getY(), chosen.getY(), chosen.getHeight(), h), w, h };
    }

    void ScreenPlacement::keepReachable (juce::ResizableWindow& window)
    {
        if (! window.isOnDesktop())
            return;

        auto bounds = window.getScreenBounds();
        // 28 stands in for a native title bar until the peer can report its frame.
        int titleHeight = window.isUsingNativeTitleBar() ? 28 : 0;
        juce::BorderSize<int> frame;
        bool framed = false;

        if (auto* peer = window.getPeer())
            if (const auto size = peer->getFrameSizeIfPresent())
            {
                frame = *size;
                framed = true;
                // The screen bounds leave out the native frame, so it is added here and taken off
                // again before setBounds.
                bounds = frame.addedTo (bounds);
                titleHeight = frame.getTop();
            }

        if (auto* document = dynamic_cast<juce::DocumentWindow*> (&window); document != nullptr && ! window.isUsingNativeTitleBar())
            titleHeight = document->getTitleBarHeight();

        // The minimum of 8 keeps a strip to test for windows without a title bar.
        const auto placed = keepReachable (bounds, getScreens(), juce::jmax (8, titleHeight));
        if (placed != bounds)
            window.setBounds (framed ? frame.subtractedFrom (placed) : placed);
    }

    void ScreenPlacement::keepAllReachable()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)))
                if (window->isVisible() && ! window->isFullScreen() && ! window->isMinimised())
                    keepReachable (*window);
    }

    juce::String ScreenPlacement::describeScreens()
    {
        juce::StringArray parts;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            parts.add (display.userArea.toFloat().toString() + " x" + juce::String (display.scale));
        return parts.joinIntoString ("; ");
    }

    bool drawingExperiment (const char* variableName)
    {
        // Unset or non-numeric text reads as 0 and so gives false.
        return juce::SystemStats::getEnvironmentVariable (variableName, {}).getIntValue() != 0;
    }

    void limitWindowDepth (juce::Component&)
    {
        // X11 windows take the depth of their visual; there is no per-window limit to set.
    }
}

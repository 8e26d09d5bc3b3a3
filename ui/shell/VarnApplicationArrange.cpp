/*
 * Tiles or cascades the open main windows on one display. arrangeWindows takes the windows that
 * can be moved, the front one last, and the free area of the display, and WindowArrangement turns
 * these and the windows' border sizes into rectangles. Bounds are set first and stacking after
 * that, both in the same list order.
 */
#include "ui/shell/VarnApplication.h"

#include "ui/shell/WindowArrangement.h"
#include "ui/FloatingBars.h"
#include "ui/MainWindow.h"

namespace varn
{
    std::vector<MainWindow*> VarnApplication::getArrangeableWindows() const
    {
        std::vector<MainWindow*> windows;
        bool frontQualifies = false;
        for (const auto& window : mainWindows)
        {
            if (! window->isVisible() || window->isMinimised() || window->isFullScreen())
                continue;
            if (window.get() == front)
                frontQualifies = true;
            else
                windows.push_back (window.get());
        }
        // The front window goes last because arrangeWindows raises windows in list order, so it
        // ends on top again. It is added only if the loop met it and it passed the filter.
        if (frontQualifies)
            windows.push_back (front);
        return windows;
    }

    juce::Rectangle<int> VarnApplication::getArrangeArea() const
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const juce::Displays::Display* display = nullptr;
        if (auto* window = findFrontWindow())
        {
            const auto bounds = window->getScreenBounds();
            for (const auto& candidate : displays.displays)
                if (candidate.totalArea.contains (bounds.getCentre()))
                    display = &candidate;
        }
        // With no front window, or one whose centre lies on no display, the primary display is
        // used. With no display at all, the empty result makes arrangeWindows return early.
        if (display == nullptr)
            display = displays.getPrimaryDisplay();
        if (display == nullptr)
            return {};

        auto area = display->userArea;
        if (floatingBars != nullptr)
            area = floatingBars->getFreeArea (area);
        return area;
    }

    void VarnApplication::tileWindows()    { arrangeWindows (true); }
    void VarnApplication::cascadeWindows() { arrangeWindows (false); }

    void VarnApplication::arrangeWindows (bool tile)
    {
        const auto windows = getArrangeableWindows();
        const auto area = getArrangeArea();
        if (windows.empty() || area.getWidth() < 1 || area.getHeight() < 1)
            return;

        std::vector<WindowArrangement::Frame> frames;
        for (auto* window : windows)
        {
            WindowArrangement::Frame frame;
            if (auto* peer = window->getPeer())
                if (const auto size = peer->getFrameSizeIfPresent())
                    frame = *size;
            frames.push_back (frame);
        }

        const auto bounds = tile ? WindowArrangement::tile (area, frames)
                                 : WindowArrangement::cascade (area, frames, MainWindow::getUserSize (*context));

        // Resizes made here are not the user's window size.
        ++MainWindow::arranging;
        // The guard lowers the counter on every way out of the function.
        const juce::ScopeGuard lowered { [] { --MainWindow::arranging; } };
        for (size_t i = 0; i < windows.size() && i < bounds.size(); ++i)
            windows[i]->setBounds (bounds[i]);
        // Only the last window asks for keyboard focus: with three windows that is i = 2, where 2
        // + 1 equals 3.
        for (size_t i = 0; i < windows.size(); ++i)
            windows[i]->toFront (i + 1 == windows.size());
    }
}

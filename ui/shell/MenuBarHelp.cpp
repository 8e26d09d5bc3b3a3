/*
 * Locates menu-bar titles on screen and rebuilds tall popup menus as columns that fit under a
 * title. A title's screen rectangle comes from adding up item widths in its bar; fitMenuBelow
 * takes such a rectangle, measures the rows and searches for column breaks with columnStarts. The
 * only state held here is the getFrontMenuBar hook, which may be unset. The last two functions are
 * stubs that do nothing with their arguments.
 */
#include "ui/shell/MenuBarHelp.h"

#include <numeric>
#include <vector>

namespace varn
{
    std::function<juce::MenuBarComponent*()> getFrontMenuBar;

    // Walks the names from the left edge, adding the widths of the titles before the match: with
    // widths 40, 50 and 60, the third title starts at x = 90. The first exact match decides, and a
    // zero width or height gives an empty rectangle.
    juce::Rectangle<int> getMenuBarTitleArea (juce::MenuBarComponent& bar, const juce::String& title)
    {
        auto* model = bar.getModel();
        if (model == nullptr)
            return {};
        const auto names = model->getMenuBarNames();
        auto& look = bar.getLookAndFeel();
        int x = 0;
        for (int i = 0; i < names.size(); ++i)
        {
            const auto width = look.getMenuBarItemWidth (bar, i, names[i]);
            if (names[i] == title)
                return width > 0 && bar.getHeight() > 0 ? bar.localAreaToGlobal (juce::Rectangle<int> (x, 0, width, bar.getHeight()))
                                                        : juce::Rectangle<int>();
            x += width;
        }
        return {};
    }

    juce::Rectangle<int> getMacMenuBarTitleArea (const juce::String& title)
    {
        // Calling an empty std::function is an error, so the hook is tested before the bar it
        // returns.
        if (getFrontMenuBar == nullptr)
            return {};
        if (auto* bar = getFrontMenuBar())
            return getMenuBarTitleArea (*bar, title);
        return {};
    }

    // A bar under the mouse wins at once. Otherwise the first showing bar is kept as a fallback
    // and replaced only by one in an active window, so a bar is still found when none of the
    // windows is active.
    juce::MenuBarComponent* findBarShowing (juce::MenuBarModel& model)
    {
        juce::MenuBarComponent* active = nullptr;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        {
            auto* window = dynamic_cast<juce::DocumentWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
            auto* bar = window != nullptr ? dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent()) : nullptr;
            if (bar == nullptr || bar->getModel() != &model || ! bar->isShowing())
                continue;
            if (bar->isMouseOver (true))
                return bar;
            if (active == nullptr || window->isActiveWindow())
                active = bar;
        }
        return active;
    }

    namespace
    {
        /** The height the class library gives a menu row (its item component's ideal size). */
        int rowHeight (const juce::PopupMenu::Item& item, juce::LookAndFeel& look, const juce::PopupMenu::Options& options)
        {
            int width = 80, height = 16;
            if (item.customComponent != nullptr)
            {
                item.customComponent->getIdealSize (width, height);
            }
            else if (item.isSectionHeader)
            {
                // Headers are measured without a standard height and get half as much again: 20
                // becomes 30.
                look.getIdealPopupMenuItemSizeWithOptions (item.text, false, -1, width, height, options);
                height += height / 2;
            }
            else
            {
                look.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, options.getStandardItemHeight(),
                                                           width, height, options);
            }
            return juce::jlimit (1, 600, height);
        }

        /** Where columns start when no column is taller than limit: a column ends at its last
            separator that fits, or at its last row that fits when it has none. Empty when a
            single row is taller than limit. */
        std::vector<size_t> columnStarts (const std::vector<juce::PopupMenu::Item>& rows, const std::vector<int>& heights, int limit)
        {
            // With heights 20, 20, 8 (a separator), 20, 20 and limit 50, the first three rows use
            // 48, so the result is {0, 3}.
            std::vector<size_t> starts { 0 };
            size_t start = 0;
            while (start < rows.size())
            {
                int used = 0;
                size_t end = start, lastSeparator = 0;
                while (end < rows.size() && used + heights[end] <= limit)
                {
                    // A separator in a column's first row is no break point, as breaking there
                    // would leave the column empty.
                    if (rows[end].isSeparator && end > start)
                        lastSeparator = end;
                    used += heights[end++];
                }
                // Without this exit a row taller than limit would never advance start and the loop
                // would not end.
                if (end == start)
                    return {};
                if (end == rows.size())
                    break;
                // The separator at the break is dropped: the next column starts after it.
                start = lastSeparator > start ? lastSeparator + 1 : end;
                // After a break at a plain row, the next column could otherwise open with a
                // separator. The caller strips closing separators, so start still names a real row
                // here.
                if (start < rows.size() && rows[start].isSeparator)
                    ++start;
                starts.push_back (start);
            }
            return starts;
        }
    }

    juce::PopupMenu fitMenuBelow (const juce::PopupMenu& menu, juce::Rectangle<int> screenArea, juce::LookAndFeel& look)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (screenArea.getCentre());
        if (display == nullptr)
            return menu;
        // The class library keeps a menu 6 px off the display's bottom edge.
        const auto room = display->safeAreaInsets.subtractedFrom (display->totalArea).getBottom() - screenArea.getBottom() - 6;

        const juce::PopupMenu::Options options;
        std::vector<juce::PopupMenu::Item> rows;
        std::vector<int> heights;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            if (it.getItem().shouldBreakAfter)
                return menu;
            rows.push_back (it.getItem());
            heights.push_back (rowHeight (rows.back(), look, options));
        }
        while (! rows.empty() && rows.back().isSeparator)   // the class library drops a closing separator too
        {
            rows.pop_back();
            heights.pop_back();
        }

        const auto borders = 2 * look.getPopupMenuBorderSizeWithOptions (options);
        const auto total = std::accumulate (heights.begin(), heights.end(), 0);
        // One border pair is enough for the comparison, since columns stand side by side.
        if (rows.empty() || total + borders <= room || room <= borders)
            return menu;

        // The shortest columns that fit: from an even share upwards, until the rows go into
        // that many columns.
        std::vector<size_t> starts;
        // With a total of 500 and 160 left inside the borders, 2 and 3 columns start at 250 and
        // 166 and are skipped; 4 columns try limits from 125 to 160.
        for (size_t columns = 2; columns <= rows.size() && starts.empty(); ++columns)
            for (int limit = total / (int) columns; limit <= room - borders; ++limit)
                if (auto found = columnStarts (rows, heights, limit); ! found.empty() && found.size() <= columns)
                {
                    starts = std::move (found);
                    break;
                }
        if (starts.size() < 2)
            return menu;

        juce::PopupMenu fitted;
        size_t column = 1;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            // The break is set before the column's first row is added, because it applies after
            // the last item already in the menu.
            if (column < starts.size() && i == starts[column])
            {
                fitted.addColumnBreak();
                ++column;
            }
            // Here column already names the next start, so this drops the separator that ends the
            // current column.
            if (column < starts.size() && i + 1 == starts[column] && rows[i].isSeparator)
                continue;
            fitted.addItem (rows[i]);
        }
        return fitted;
    }

    bool showMacMenuItem (const juce::StringArray&, const juce::String&)
    {
        return false;
    }

    void addGuideToMacHelpSearch (std::function<void (const juce::String&)>) {}
}

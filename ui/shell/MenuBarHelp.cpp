#include "ui/shell/MenuBarHelp.h"

namespace varn
{
    std::function<juce::MenuBarComponent*()> getFrontMenuBar;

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
        if (getFrontMenuBar == nullptr)
            return {};
        if (auto* bar = getFrontMenuBar())
            return getMenuBarTitleArea (*bar, title);
        return {};
    }

    bool showMacMenuItem (const juce::StringArray&, const juce::String&)
    {
        return false;
    }

    void addGuideToMacHelpSearch (std::function<void (const juce::String&)>) {}
}

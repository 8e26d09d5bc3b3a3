#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    class AppContext;

    /** The menu-bar model: nine menus built from the command table each time they open, so
        names, keys, ticks and enabled states always come from the command manager and the
        current targets. The recent files, snap modes and open documents are plain items with
        their own actions; the DSP menu lists every registered process under its category.
        Message thread only. */
    class MainMenu final : public juce::MenuBarModel
    {
    public:
        /** One open document as the Window menu lists it. */
        struct DocumentItem
        {
            juce::String name;
            bool front = false;
            std::function<void()> show;
        };

        /** What the menus need of the application. */
        struct Host
        {
            std::function<void (const juce::File&)> openFile;
            std::function<std::vector<DocumentItem>()> getDocuments;
        };

        MainMenu (AppContext& context, Host host);

        juce::StringArray getMenuBarNames() override;
        juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
        void menuItemSelected (int, int) override {}

        /** The DSP menu's categories: the seven fixed ones, then each process category that
            none of them equals exactly, in registry order. */
        static juce::StringArray getProcessCategories (const juce::StringArray& processCategories);

        /** The title of an insert slot's submenu. */
        static juce::String getInsertTitle (int slot, const juce::String& pluginName, const juce::String& missingName,
                                            bool leftOut);

    private:
        juce::PopupMenu getFileMenu();
        juce::PopupMenu getEditMenu();
        juce::PopupMenu getActionMenu();
        juce::PopupMenu getDspMenu();
        juce::PopupMenu getPluginsMenu();
        juce::PopupMenu getAudioMenu();
        juce::PopupMenu getOptionsMenu();
        juce::PopupMenu getWindowMenu();
        juce::PopupMenu getHelpMenu();

        void addCommands (juce::PopupMenu& menu, std::initializer_list<int> ids);

        AppContext& context;
        Host host;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenu)
    };

    //==============================================================================
    /** The menu bar of a main window: the application menu "Varn 8" (About, Check for
        Updates..., Settings...) first, then the nine menus of the MainMenu. */
    class WindowMenuBar final : public juce::MenuBarModel, private juce::MenuBarModel::Listener
    {
    public:
        WindowMenuBar (MainMenu& menu, juce::PopupMenu applicationMenu);
        ~WindowMenuBar() override;

        static constexpr const char* applicationMenuName = "Varn 8";

        juce::StringArray getMenuBarNames() override;
        juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
        void menuItemSelected (int, int) override {}

        const juce::PopupMenu& getApplicationMenu() const noexcept { return applicationMenu; }

    private:
        void menuBarItemsChanged (juce::MenuBarModel*) override { menuItemsChanged(); }
        void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}

        MainMenu& menu;
        juce::PopupMenu applicationMenu;
    };
}

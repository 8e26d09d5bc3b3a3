/*
 * Shows the settings as tabs in a window that remembers its place and its current tab. A page is a
 * flat list of rows in the order they were added, and layOut turns that list into bounds and
 * section boxes, both to measure the height and to place the rows. Controls write through their
 * setters; changes come back from the options broadcaster or the command manager, and refreshAll
 * then reads the state into the controls without notifying, so nothing loops. The page order, the
 * tab titles and getTabNames have to agree, since tabs are found by index.
 */
#include "controls/dialogs/SettingsWindow.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Localization.h"
#include "controls/ToolbarChooser.h"

namespace varn
{
    namespace
    {
        constexpr int rowGap = 4, margin = 16, sectionIndent = 12, pairGap = 16;
    }

    //==============================================================================
    SettingsNote::SettingsNote()
    {
        // Mouse events over the text go to the page behind it.
        setInterceptsMouseClicks (false, false);
    }

    void SettingsNote::setText (const juce::String& newText, juce::Colour colour)
    {
        // append adds to what is there, so the old text has to go first.
        text.clear();
        text.append (newText, juce::Font (12.0f), colour);
        repaint();
    }

    // Lays the text out afresh for the width asked, whatever size the note has now, so layOut can
    // measure before anything is placed.
    float SettingsNote::getTextHeight (int width) const
    {
        juce::TextLayout layout;
        layout.createLayout (text, (float) width);
        return layout.getHeight();
    }

    void SettingsNote::paint (juce::Graphics& g)
    {
        // The 4 pixels left free above and below are the 8 that layOut adds to a note's text
        // height; change them together.
        text.draw (g, juce::Rectangle<int> (0, 4, getWidth(), juce::jmax (0, getHeight() - 8)).toFloat());
    }

    //==============================================================================
    SettingsWindow::Page::Page (AppContext& c) : context (c)
    {
    }

    void SettingsWindow::Page::addHeader (const juce::String& text)
    {
        auto* label = add<juce::Label> (24);
        label->setText (text, juce::dontSendNotification);
        label->setFont (juce::Font (14.0f, juce::Font::bold));
        label->setColour (juce::Label::textColourId, juce::Colour (headerColour));
        label->setJustificationType (juce::Justification::bottomLeft);
        // add has just appended the header's row, so back() is that row. The mark makes layOut
        // start a new section box here.
        rows.back().isHeader = true;
    }

    // A toggle that mirrors a command: a click runs the command, and the text and tick are read
    // back from it. The button has no text until the first refresh.
    juce::ToggleButton& SettingsWindow::Page::addToggle (int commandId)
    {
        auto* button = add<juce::ToggleButton> (24);
        rows.back().isToggle = true;
        // Remembered so that showCommand can find the row. A second toggle for the same id on this
        // page would take the first one's place in the map.
        commandRows[commandId] = button;
        button->onClick = [this, commandId] { context.commandManager.invokeDirectly (commandId, false); };
        refreshers.push_back ([this, button, commandId]
        {
            juce::ApplicationCommandInfo info (commandId);
            // With no target for the command now, the button keeps its last text and tick.
            if (context.commandManager.getTargetForCommand (commandId, info) == nullptr)
                return;
            button->setButtonText (info.shortName);
            // Set silently, because a notification would count as a click and run the command
            // again.
            button->setToggleState ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0, juce::dontSendNotification);
        });
        return *button;
    }

    juce::ToggleButton& SettingsWindow::Page::addToggle (const juce::String& label, std::function<bool()> get,
                                                         std::function<void (bool)> set)
    {
        auto* button = add<juce::ToggleButton> (24);
        rows.back().isToggle = true;
        button->setButtonText (label);
        // JUCE flips the button before it calls onClick, so getToggleState is already the new
        // state. Either callback may be empty, and is then skipped.
        button->onClick = [button, set] { if (set) set (button->getToggleState()); };
        refreshers.push_back ([button, get] { if (get) button->setToggleState (get(), juce::dontSendNotification); });
        return *button;
    }

    juce::ComboBox& SettingsWindow::Page::addChoice (const juce::String& label, const juce::StringArray& items,
                                                     std::function<int()> get, std::function<void (int)> set)
    {
        auto* row = add<LabelledRow<juce::ComboBox>> (28);
        row->label.setText (label, juce::dontSendNotification);
        auto& box = row->control;
        // Ids start at 1 because JUCE keeps id 0 for "nothing selected". The callbacks deal in
        // indexes, so the first item is 0 to them.
        box.addItemList (items, 1);
        box.onChange = [&box, set]
        {
            // The index is -1 when nothing is selected; it stops here, which lets setters use the
            // index on their arrays without checking.
            if (set && box.getSelectedItemIndex() >= 0)
                set (box.getSelectedItemIndex());
        };
        refreshers.push_back ([&box, get]
        {
            const auto index = get ? get() : -1;
            // An index outside the list, such as -1 for a value the popup doesn't offer, clears
            // the selection and so doesn't show a wrong choice.
            if (juce::isPositiveAndBelow (index, box.getNumItems()))
                box.setSelectedItemIndex (index, juce::dontSendNotification);
            else
                box.setSelectedId (0, juce::dontSendNotification);
        });
        return box;
    }

    juce::Slider& SettingsWindow::Page::addSlider (const juce::String& label, double minimum, double maximum, double interval,
                                                   const juce::String& suffix, std::function<double()> get,
                                                   std::function<void (double)> set)
    {
        auto* row = add<LabelledRow<juce::Slider>> (28);
        row->label.setText (label, juce::dontSendNotification);
        auto& slider = row->control;
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 22);
        slider.setRange (minimum, maximum, interval);
        slider.setTextValueSuffix (suffix);
        // The wheel scrolls the page: a slider passing under the pointer keeps its value.
        slider.setScrollWheelEnabled (false);
        slider.onValueChange = [&slider, set] { if (set) set (slider.getValue()); };
        // Set silently, so showing the stored value doesn't write the slider's rounded or clipped
        // version back to the option.
        refreshers.push_back ([&slider, get] { if (get) slider.setValue (get(), juce::dontSendNotification); });
        return slider;
    }

    void SettingsWindow::Page::addPanel (std::unique_ptr<juce::Component> panel)
    {
        if (panel == nullptr)
            return;
        auto* raw = panel.get();
        addAndMakeVisible (*raw);
        owned.push_back (std::move (panel));
        Row row;
        row.component = raw;
        // The row starts with the height the panel gave itself when it was made, so a panel
        // without a size gets an empty row until it resizes.
        row.height = raw->getHeight();
        row.isPanel = true;
        rows.push_back (row);
        // From here on a panel that changes its own height is reported to componentMovedOrResized,
        // which makes room for it.
        raw->addComponentListener (this);
    }

    //==============================================================================
    bool SettingsWindow::Page::fits (const Row& row, int width)
    {
        auto* button = dynamic_cast<juce::Button*> (row.component);
        if (button == nullptr)
            return false;
        // The text is measured at 13 points, with 29 pixels for the rest of the button: text 150
        // wide needs 179.
        return juce::Font (13.0f).getStringWidthFloat (button->getButtonText()) + 29.0f <= (float) width;
    }

    // Walks the rows once from the top and returns the height the page needs. With apply false no
    // component is moved, but the section boxes and the note heights are still updated for the
    // current width.
    int SettingsWindow::Page::layOut (bool apply)
    {
        sections.clear();
        if (rows.empty())
            return 32;

        const auto width = getWidth();
        int y = margin, sectionTop = 0;
        bool inSection = false;
        const auto closeSection = [&]
        {
            // y already includes the gap after the last row; 8 more pixels pad the bottom of the
            // box before its height is taken.
            y += 8;
            sections.emplace_back (margin, sectionTop, width - 2 * margin, y - sectionTop);
            inSection = false;
        };

        for (size_t i = 0; i < rows.size(); ++i)
        {
            auto& row = rows[i];
            if (row.isHeader)
            {
                if (inSection)
                    closeSection();
                // Headers after the first row get 14 extra pixels to set them apart from the box
                // above.
                const auto top = y + (i > 0 ? 14 : 0);
                // 18 + (width - 34) is width - 16, so the header ends level with the right edge of
                // the boxes.
                if (apply)
                    row.component->setBounds (18, top, width - 34, row.height);
                // The box starts 4 pixels below the header and its first row 12 pixels below that.
                // A first header 24 high at 16 gives a box top of 44 and a row at 56; with one
                // toggle 24 high, y goes to 84, the box closes at 92 and the page is 108 high.
                sectionTop = top + row.height + 4;
                y = top + row.height + 16;
                inSection = true;
                continue;
            }

            const auto indent = inSection ? sectionIndent : 0;
            const auto x = margin + indent;
            // On a page 700 wide, a row in a section starts at 28 and has 700 - 32 - 24 = 644
            // pixels; outside a section it starts at 16 and has 668.
            const auto available = (width - 2 * margin) - 2 * indent;

            // A note's height depends on how its text wraps, so it is worked out again for each
            // width. Text 28.3 high gives 29 + 8 = 37.
            if (auto* note = dynamic_cast<SettingsNote*> (row.component))
                row.height = available < 1 ? 24 : juce::jmax (16, (int) std::ceil (note->getTextHeight (available))) + 8;

            // Two neighbouring toggles share a line when both texts fit in half of it: at 644
            // available, half is 314. If they don't fit, this one gets its own line and the next
            // is tried with the one after it.
            if (row.isToggle && i + 1 < rows.size() && rows[i + 1].isToggle)
            {
                const auto half = (available - pairGap) / 2;
                if (fits (row, half) && fits (rows[i + 1], half))
                {
                    if (apply)
                    {
                        row.component->setBounds (x, y, juce::jmax (0, half), row.height);
                        // The second toggle takes what is left, not another half, so an odd pixel
                        // isn't lost: 645 gives 314 and 315.
                        rows[i + 1].component->setBounds (x + half + pairGap, y, juce::jmax (0, available - half - pairGap), row.height);
                    }
                    y += row.height + rowGap;
                    // The partner is already placed; this step and the loop's own pass over both.
                    ++i;
                    continue;
                }
            }

            auto rowWidth = available;
            // Ordinary buttons are only as wide as their text needs plus 24, up to the full row. A
            // ToggleButton isn't a TextButton, so it keeps the whole width, as choices, sliders
            // and panels do.
            if (auto* button = dynamic_cast<juce::TextButton*> (row.component))
                rowWidth = juce::jlimit (0, juce::jmax (0, available), button->getBestWidthForHeight (row.height) + 24);
            if (apply)
                row.component->setBounds (x, y, rowWidth, row.height);
            y += row.height + rowGap;
        }
        // The last section has no header after it to close it.
        if (inSection)
            closeSection();
        return y + margin;
    }

    void SettingsWindow::Page::refresh()
    {
        for (auto& refresher : refreshers)
            refresher();
    }

    juce::Component* SettingsWindow::Page::findCommandRow (int commandId) const
    {
        const auto found = commandRows.find (commandId);
        return found != commandRows.end() ? found->second : nullptr;
    }

    void SettingsWindow::Page::highlight (juce::Component& row)
    {
        const auto b = row.getBounds();
        // Taken from the row's bounds at this moment, so the page must have been laid out. A row
        // at 28, 56 sized 314 by 24 gives an outline at 22, 53 sized 326 by 30.
        highlightArea = { b.getX() - 6, b.getY() - 3, juce::jmax (0, b.getWidth() + 12), juce::jmax (0, b.getHeight() + 6) };
        strength = 1.0f;
        startTimerHz (30);
        repaint();
    }

    void SettingsWindow::Page::timerCallback()
    {
        // At 30 ticks a second, steps of 1/60 fade the outline out in two seconds. Another
        // highlight starts again at full strength.
        strength -= 1.0f / 60.0f;
        if (strength <= 0.0f)
        {
            strength = 0.0f;
            stopTimer();
        }
        // Also runs on the last tick, to wipe what is left of the outline. The extra 2 pixels
        // cover the half of the line that falls outside the area.
        repaint (highlightArea.expanded (2));
    }

    void SettingsWindow::Page::paint (juce::Graphics& g)
    {
        for (const auto& s : sections)
        {
            // The half pixel offset, with a size one less, centres the 1 pixel outline on whole
            // pixels and keeps it sharp.
            const juce::Rectangle<float> r ((float) s.getX() + 0.5f, (float) s.getY() + 0.5f,
                                            (float) juce::jmax (s.getWidth() - 1, 0), (float) juce::jmax (s.getHeight() - 1, 0));
            g.setColour (juce::Colour (sectionFill));
            g.fillRoundedRectangle (r, 6.0f);
            g.setColour (juce::Colour (sectionOutline));
            g.drawRoundedRectangle (r, 6.0f, 1.0f);
        }
    }

    void SettingsWindow::Page::paintOverChildren (juce::Graphics& g)
    {
        if (strength <= 0.0f)
            return;
        // Drawn after the children, so the rows can't cover the outline.
        g.setColour (VarnLookAndFeel::accent.withAlpha (strength));
        g.drawRoundedRectangle (highlightArea.toFloat(), 5.0f, 2.0f);
    }

    void SettingsWindow::Page::resized()
    {
        // Only places the rows. Whoever sets the page's size has to measure the height first with
        // layOut (false).
        layOut (true);
        repaint();
    }

    void SettingsWindow::Page::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
    {
        // Moves are ignored, as layOut itself moves the panels.
        if (! wasResized)
            return;
        // The height check also ends the recursion: when layOut gives a panel its row's height,
        // the report that comes back finds the two equal and does nothing.
        for (auto& row : rows)
            if (row.isPanel && row.component == &component && row.height != component.getHeight())
            {
                row.height = component.getHeight();
                // The row's new height has to be stored before this measures. The layOut (true)
                // after it places the rows even when the page's size didn't change and resized
                // wasn't called.
                setSize (getWidth(), layOut (false));
                layOut (true);
                repaint();
                return;
            }
    }

    //==============================================================================
    SettingsWindow::Content::Well::Well (juce::Component& c, int maximum) : child (c), maxWidth (maximum)
    {
        addAndMakeVisible (child);
    }

    juce::Rectangle<int> SettingsWindow::Content::Well::getFrame() const
    {
        // 16 pixels stay free on each side, and a maxWidth of 0 means no limit. In a well 700 wide
        // the frame would be 668, which a limit of 640 cuts to 640.
        auto w = juce::jmax (0, getWidth() - 32);
        if (maxWidth > 0)
            w = juce::jmin (w, maxWidth);
        return { 16, 16, w, juce::jmax (0, getHeight() - 32) };
    }

    void SettingsWindow::Content::Well::paint (juce::Graphics& g)
    {
        const auto f = getFrame();
        const juce::Rectangle<float> r ((float) f.getX() + 0.5f, (float) f.getY() + 0.5f,
                                        (float) juce::jmax (f.getWidth() - 1, 0), (float) juce::jmax (f.getHeight() - 1, 0));
        g.setColour (juce::Colour (sectionFill));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (juce::Colour (sectionOutline));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    void SettingsWindow::Content::Well::resized()
    {
        const auto f = getFrame();
        // The child sits 8 pixels inside the frame on all sides: a frame 640 wide holds a child
        // 624 wide. A frame too low for that padding gives the child no height.
        child.setBounds (24, 24, juce::jmax (0, f.getWidth() - 16), f.getHeight() <= 16 ? 0 : juce::jmax (0, getHeight() - 48));
    }

    //==============================================================================
    /** Remembers the current tab the moment it changes. */
    class SettingsWindow::Content::Tabs final : public juce::TabbedComponent
    {
    public:
        explicit Tabs (AppContext& c) : TabbedComponent (juce::TabbedButtonBar::TabsAtTop), context (c) {}

        void currentTabChanged (int index, const juce::String&) override
        {
            // JUCE makes the first added tab current, which would replace the saved tab before it
            // could be read.
            if (! remembering)
                return;
            const auto& names = SettingsWindow::getTabNames();
            // The index is -1 when no tab is current, as after clearTabs, and then the saved name
            // is left alone. The fixed name is stored, not the translated title.
            if (juce::isPositiveAndBelow (index, names.size()))
                context.getSettings().setValue ("settingsTab", names[index]);
        }

        // Off while the tabs are added and the saved one is chosen.
        bool remembering = false;

    private:
        AppContext& context;
    };

    SettingsWindow::Content::Content (AppContext& c) : context (c), tabs (std::make_unique<Tabs> (c))
    {
        addAndMakeVisible (*tabs);
        const juce::Colour colour (background);
        // The order of these calls is the order of the pages, and must match the titles below and
        // the first names in getTabNames.
        buildGeneral();
        buildEditing();
        buildAudio();
        buildPlugins();
        buildAI();
        const char* titles[] = { "General", "Editing", "Playback & Audio", "Plug-Ins", "AI & Formats" };
        // The false leaves ownership with pages; the tabs only point at the viewports.
        for (size_t i = 0; i < pages.size(); ++i)
            tabs->addTab (tr (titles[i]), colour, pages[i].first.get(), false);

        keys = std::make_unique<juce::KeyMappingEditorComponent> (*context.commandManager.getKeyMappings(), true);
        // The key editor's button and tree are its own children, not offered by name, so they are
        // found by type. If JUCE changed what it holds, they would just keep their default look.
        for (auto* child : keys->getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                button->setButtonText (tr ("Reset to Defaults"));
            else if (auto* tree = dynamic_cast<juce::TreeView*> (child))
                tree->setColour (juce::TreeView::oddItemsColourId, juce::Colours::white.withAlpha (0.045f));
        }
        keysWell = std::make_unique<Well> (*keys, 640);
        tabs->addTab (tr ("Shortcuts"), colour, keysWell.get(), false);

        toolbarChooser = createToolbarChooser (context);
        toolbarWell = std::make_unique<Well> (*toolbarChooser, 0);
        tabs->addTab (tr ("Toolbar"), colour, toolbarWell.get(), false);

        context.optionsChanged.addChangeListener (this);
        context.commandManager.addListener (this);
        // The first fill of the rows: until now the command toggles have no text, and layOut needs
        // it to decide which ones share a line.
        refreshAll();
        // Last, because it triggers resized, which measures and places the finished pages.
        setSize (700, 660);
    }

    SettingsWindow::Content::~Content()
    {
        context.commandManager.removeListener (this);
        context.optionsChanged.removeChangeListener (this);
        // Makes the tabs let go of the viewports and wells before the members that own them are
        // destroyed.
        tabs->clearTabs();
    }

    void SettingsWindow::Content::rememberTabs()
    {
        tabs->remembering = true;
    }

    juce::TabbedComponent& SettingsWindow::Content::getTabs() noexcept
    {
        return *tabs;
    }

    SettingsWindow::Page& SettingsWindow::Content::newPage()
    {
        auto page = std::make_unique<Page> (context);
        auto viewport = std::make_unique<juce::Viewport>();
        // The false keeps the viewport from deleting the page; both are held side by side in
        // pages.
        viewport->setViewedComponent (page.get(), false);
        viewport->setScrollBarsShown (true, false, true, false);
        // Taken before the pointer is moved away, as page is null after the next line.
        auto& made = *page;
        pages.emplace_back (std::move (viewport), std::move (page));
        return made;
    }

    void SettingsWindow::Content::refreshAll()
    {
        for (auto& [viewport, page] : pages)
            page->refresh();
    }

    void SettingsWindow::Content::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (background));
    }

    void SettingsWindow::Content::resized()
    {
        tabs->setBounds (getLocalBounds());
        for (auto& [viewport, page] : pages)
        {
            // Below 420 the page stops shrinking and is cut off at the right, since there is no
            // horizontal scroll bar.
            const auto width = juce::jmax (420, viewport->getMaximumVisibleWidth());
            // The width goes first because layOut reads it to wrap notes and pair toggles; only
            // then can the height be measured.
            page->setSize (width, page->getHeight());
            page->setSize (width, page->layOut (false));
        }
    }

    void SettingsWindow::Content::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        refreshAll();
    }

    void SettingsWindow::Content::applicationCommandListChanged()
    {
        refreshAll();
    }

    bool SettingsWindow::Content::showCommand (int commandId)
    {
        for (size_t i = 0; i < pages.size(); ++i)
        {
            auto& [viewport, page] = pages[i];
            auto* row = page->findCommandRow (commandId);
            if (row == nullptr)
                continue;
            // A page's index is also its tab's index, as the pages are added before the other
            // tabs.
            tabs->setCurrentTabIndex ((int) i, true);
            // Scrolls the row to a third of the way down: a row at 600 in a viewport 600 high
            // gives 600 - 200 = 400. Rows near the top stop at 0.
            viewport->setViewPosition (0, juce::jmax (0, row->getY() - viewport->getHeight() / 3));
            page->highlight (*row);
            return true;
        }
        return false;
    }

    //==============================================================================
    SettingsWindow::SettingsWindow (AppContext& c)
        : DocumentWindow (tr ("Settings"), juce::Colour (background), juce::DocumentWindow::closeButton, false), context (c)
    {
        setUsingNativeTitleBar (true);
        content = std::make_unique<Content> (context);
        // The window only points at the content, which the unique_ptr owns. The true sizes the
        // window to fit it, and centreWithSize below keeps that size when no saved state could be
        // restored.
        setContentNonOwned (content.get(), true);
        setResizable (true, false);
        setResizeLimits (560, 420, 1600, 2000);
        restored = restoreWindowStateFromString (context.getSettings().getValue ("settingsWindow"));
        if (! restored)
            centreWithSize (getWidth(), getHeight());
        const auto tab = context.getSettings().getValue ("settingsTab", "general");
        // A saved name that is no longer listed leaves the first tab current.
        if (const auto index = getTabNames().indexOf (tab); index >= 0)
            content->getTabs().setCurrentTabIndex (index, false);
        // Only now, with the saved tab chosen, are tab changes written to the settings.
        content->rememberTabs();
    }

    SettingsWindow::~SettingsWindow()
    {
        // The state is read while the window is still whole; then the window drops its pointer to
        // the content before the content is destroyed.
        saveState();
        clearContentComponent();
        content.reset();
    }

    const juce::StringArray& SettingsWindow::getTabNames()
    {
        // These names are stored in the settings and passed to show, and their positions are the
        // tab indexes. Renaming one loses a remembered tab, and moving one opens the wrong tab.
        static const juce::StringArray names { "general", "editing", "audio", "plugins", "ai", "shortcuts", "toolbar" };
        return names;
    }

    void SettingsWindow::show (const juce::String& tabName)
    {
        // An empty or unknown name keeps the current tab, and the window still comes to the front.
        if (const auto index = getTabNames().indexOf (tabName); tabName.isNotEmpty() && index >= 0)
            content->getTabs().setCurrentTabIndex (index, true);
        bringUp();
    }

    bool SettingsWindow::showCommand (int commandId)
    {
        // When no page has the command, the window is left as it is, neither shown nor raised.
        if (! content->showCommand (commandId))
            return false;
        bringUp();
        return true;
    }

    void SettingsWindow::bringUp()
    {
        setVisible (true);
        toFront (true);
    }

    // The window goes on the desktop only when first shown: made to be asked which toggles it
    // holds, it puts nothing on the screen and saves no state.
    void SettingsWindow::setVisible (bool shouldBeVisible)
    {
        if (shouldBeVisible && ! isOnDesktop())
            addToDesktop();
        // Stays true once the window has been visible, so saveState still works after it is
        // hidden.
        shown = shown || shouldBeVisible;
        juce::DocumentWindow::setVisible (shouldBeVisible);
    }

    bool SettingsWindow::keyPressed (const juce::KeyPress& key)
    {
        // Ctrl+W closes Settings; the program's other shortcuts work from here too.
        return shortcuts.keyPressedInToolWindow (key, *this);
    }

    void SettingsWindow::closeButtonPressed()
    {
        // Closing only hides the window, so its pages and current tab are kept for the next time
        // it is shown.
        saveState();
        setVisible (false);
    }

    void SettingsWindow::saveState()
    {
        if (! shown)
            return;
        context.getSettings().setValue ("settingsWindow", getWindowStateAsString());
    }
}

/*
 * Draws and runs the tab strip of a window: which tabs fit, the button and menu for the ones that
 * do not, dragging, the context menu and the close cross. One width calculation, `layOut`, decides
 * what is shown. The bar reaches it through each tab's `getBestTabLength` and `hasRoom`, and the
 * overflow button and its menu call it directly, so tabs and menu agree. Each `hasRoom` call also
 * queues a refresh of the overflow button, which runs after the bar's layout or at the end of
 * `resized`. Closing or moving a document goes through the owning window, and menu items and
 * crosses hold weak references because an editor can leave before they are used.
 */
#include "ui/MainComponent.h"

#include "app/look/Colours.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "editor/DocumentEditor.h"
#include "platform/FileManager.h"

namespace varn
{
    namespace
    {
        constexpr int barDepth = 28;
        constexpr const char* tabDragDescription = "VarnDocumentTab";
    }

    //==============================================================================
    MainComponent::Tabs::Tabs (MainComponent& o) : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), owner (o)
    {
        setTabBarDepth (barDepth);
        setOutline (0);
        setIndent (0);
        setColour (juce::TabbedComponent::backgroundColourId, Colours::ruler);
        setColour (juce::TabbedComponent::outlineColourId, juce::Colours::black);
        auto& bar = getTabbedButtonBar();
        bar.setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colours::black);
        bar.setColour (juce::TabbedButtonBar::frontOutlineColourId, juce::Colours::black);
        bar.setColour (juce::TabbedButtonBar::tabTextColourId, Colours::rulerText);
        bar.setColour (juce::TabbedButtonBar::frontTextColourId, juce::Colours::white);

        // The menu opens on the press, not on the release.
        moreButton.setTriggeredOnMouseDown (true);
        moreButton.onClick = [this] { showMoreMenu(); };
        // Added hidden; `handleAsyncUpdate` shows it once at least one tab is hidden.
        bar.addChildComponent (moreButton);
    }

    MainComponent::Tabs::~Tabs()
    {
        // A refresh queued by `hasRoom` must not be delivered to an object that is being
        // destroyed.
        cancelPendingUpdate();
    }

    // The bar takes ownership of the returned button.
    juce::TabBarButton* MainComponent::Tabs::createTabButton (const juce::String& name, int)
    {
        return new TabButton (name, getTabbedButtonBar(), owner);
    }

    void MainComponent::Tabs::currentTabChanged (int, const juce::String&)
    {
        if (onCurrentTabChanged)
            onCurrentTabChanged();
    }

    void MainComponent::Tabs::resized()
    {
        juce::TabbedComponent::resized();
        // Laying out the bar queues a refresh through `hasRoom`. Running it here puts the overflow
        // button in place in the same pass, instead of one message later at its old position.
        // Nothing happens when no refresh is pending.
        handleUpdateNowIfNeeded();
    }

    // Asks the look and feel directly. Going through `getBestTabLength` would recurse, since that
    // calls `hasRoom`, then `layOut`, then this method again. An index without a button counts as
    // width 0.
    int MainComponent::Tabs::naturalWidth (int index, int depth) const
    {
        auto* button = getTabbedButtonBar().getTabButton (index);
        return button != nullptr ? button->getLookAndFeel().getTabButtonBestWidth (*button, depth) : 0;
    }

    // When everything fits, all tabs are shown and no space is kept for the overflow button.
    // Otherwise the budget is the bar width less `overflowRoom`, and tabs fill it from the left.
    // Example: four tabs of 120 in a bar of 400 need 480, so the budget is 316. With the last one
    // selected, the total starts at 120, the first tab makes 240 and the second would make 360, so
    // the second and third are hidden.
    std::vector<bool> MainComponent::Tabs::layOut (int depth) const
    {
        const int count = getNumTabs();
        std::vector<bool> shown ((size_t) count, true);
        const int width = getTabbedButtonBar().getWidth();

        int sum = 0;
        for (int i = 0; i < count; ++i)
            sum += naturalWidth (i, depth);
        if (sum <= width)
            return shown;

        const int selected = getCurrentTabIndex();
        // The selected tab is paid for first, wherever it sits, and is never flagged hidden, even
        // if it alone exceeds the budget. With no selection the index is negative and nothing is
        // reserved.
        int total = selected >= 0 ? naturalWidth (selected, depth) : 0;
        for (int i = 0; i < count; ++i)
        {
            if (i == selected)
                continue;
            total += naturalWidth (i, depth);
            if (total > width - overflowRoom)
            {
                // Everything after the first tab that does not fit is hidden too, even a narrower
                // one that would fit, so the shown tabs keep their order without gaps, apart from
                // the selected one.
                for (int j = i; j < count; ++j)
                    if (j != selected)
                        shown[(size_t) j] = false;
                break;
            }
        }
        return shown;
    }

    bool MainComponent::Tabs::hasRoom (int index, int depth)
    {
        // The bar calls this in the middle of its own layout, so the overflow button is not
        // touched here but updated later. Repeated calls merge into one update.
        triggerAsyncUpdate();
        const auto shown = layOut (depth);
        // A button that is not in the bar has index -1 and counts as shown.
        return index < 0 || index >= (int) shown.size() || shown[(size_t) index];
    }

    void MainComponent::Tabs::handleAsyncUpdate()
    {
        auto& bar = getTabbedButtonBar();
        // The bar's height is its depth, as the tabs sit at the top, so this matches the flags the
        // tabs were laid out with.
        const auto shown = layOut (bar.getHeight());
        moreButton.hiddenCount = (int) std::count (shown.begin(), shown.end(), false);
        moreButton.setVisible (moreButton.hiddenCount > 0);
        // On a bar narrower than `overflowRoom` the button takes the full width and starts at 0;
        // on a bar of 400 it starts at 316.
        const int width = juce::jmin (bar.getWidth(), overflowRoom);
        moreButton.setBounds (bar.getWidth() - width, 0, width, bar.getHeight());
        // Raised above the tabs without taking the keyboard focus.
        moreButton.toFront (false);
        moreButton.repaint();
    }

    void MainComponent::Tabs::showMoreMenu()
    {
        createMoreMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreButton).withDeletionCheck (*this));
    }

    juce::PopupMenu MainComponent::Tabs::createMoreMenu()
    {
        const auto shown = layOut (getTabbedButtonBar().getHeight());
        juce::PopupMenu menu;
        // The menu is asynchronous, so the items must cope with the tab component being gone by
        // the time one is picked.
        juce::Component::SafePointer<Tabs> safe (this);
        for (int i = 0; i < (int) shown.size(); ++i)
            if (! shown[(size_t) i])
                menu.addItem (getTabNames()[i].trim(), [safe, i]
                {
                    if (safe != nullptr)
                        safe->setCurrentTabIndex (i, true);
                });
        return menu;
    }

    void MainComponent::Tabs::popupMenuClickOnTab (int index, const juce::String&)
    {
        showTabMenu (index);
    }

    void MainComponent::Tabs::showTabMenu (int index)
    {
        // An index without a tab gives null content, and the cast keeps it null, so no menu opens.
        auto* editor = dynamic_cast<DocumentEditor*> (getTabContentComponent (index));
        if (editor == nullptr)
            return;

        // The editor may be closed or moved to another window while the menu is open, so each item
        // checks its references when it runs.
        juce::WeakReference<DocumentEditor> weak (editor);
        juce::WeakReference<MainComponent> window (&owner);
        juce::Component::SafePointer<juce::Component> anchor (getTabbedButtonBar().getTabButton (index));
        // Taken as the menu is built: the last item's enabled state and the folder it opens both
        // come from this file.
        const auto audioFile = editor->getDocument().getFile();

        juce::PopupMenu menu;
        menu.addItem (tr ("Share..."), [weak, anchor]
        {
            if (weak != nullptr)
                weak->saver.share (anchor);
        });
        menu.addSeparator();
        menu.addItem (tr ("Close"), [weak, window]
        {
            if (weak != nullptr && window != nullptr)
                window->closeDocument (*weak, nullptr);
        });
        menu.addItem (tr ("Close All"), [window]
        {
            if (window != nullptr)
                window->closeAll (nullptr);
        });
        menu.addSeparator();
        // Enabled with two or more tabs and a hook to receive the editor.
        menu.addItem (tr ("Move to New Window"), owner.getNumDocuments() >= 2 && owner.onMoveToNewWindow != nullptr, false,
                      [weak, window]
                      {
                          // The hook is checked again before the release. After it, `released` is
                          // the editor's sole owner, and without a receiver the editor would be
                          // destroyed with its document.
                          if (weak == nullptr || window == nullptr || ! window->onMoveToNewWindow)
                              return;
                          const auto position = window->getScreenPosition();
                          // An editor that is no longer a tab here comes back empty and nothing is
                          // moved. The new window is offset from this one: from (200, 100) it goes
                          // to (290, 150).
                          if (auto released = window->releaseEditor (*weak))
                              window->onMoveToNewWindow (std::move (released), position + juce::Point<int> (90, 50));
                      });
        menu.addItem (tr ("Show in Folder"), audioFile.existsAsFile(), false, [audioFile]
        {
            showInFileManager (audioFile.getParentDirectory());
        });
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition().withDeletionCheck (*this));
    }

    //==============================================================================
    MainComponent::Tabs::MoreButton::MoreButton() : juce::Button ("More Tabs")
    {
        setTooltip (tr ("The other documents in this window"));
        setWantsKeyboardFocus (false);
    }

    void MainComponent::Tabs::MoreButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        const auto bounds = getLocalBounds();
        if (highlighted || down)
        {
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            g.fillRect (bounds);
        }
        g.setColour (juce::Colours::black);
        g.fillRect (bounds.getX(), bounds.getY(), juce::jmin (bounds.getWidth(), 1), bounds.getHeight());

        g.setColour (juce::Colour (0xff9a9ea6));
        g.setFont (juce::Font (13.0f));
        // At a width of 84 the arrow takes the right 22 pixels, from x = 62, and the text gets the
        // 53 between 9 and 62. On a very narrow button the text width is clamped to 0 rather than
        // going negative.
        const int arrowWidth = juce::jmin (bounds.getWidth() - 1, 22);
        const auto arrowArea = bounds.withTrimmedLeft (bounds.getWidth() - arrowWidth);
        g.drawText (trCount (hiddenCount, "{0} more", "{0} more"),
                    juce::Rectangle<int> (bounds.getX() + 9, bounds.getY(), juce::jmax (0, arrowArea.getX() - bounds.getX() - 9),
                                          bounds.getHeight()),
                    juce::Justification::centredRight, false);

        // The chevron is 8 wide and 4 high, centred in the arrow area: in a button of 84 by 28 it
        // starts at (69, 12).
        const float left = (float) arrowArea.getCentreX() - 4.0f;
        const float top = (float) bounds.getY() + (float) (bounds.getHeight() - 4) / 2.0f;
        juce::Path chevron;
        chevron.startNewSubPath (left, top);
        chevron.lineTo (left + 4.0f, top + 4.0f);
        chevron.lineTo (left + 8.0f, top);
        g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    //==============================================================================
    MainComponent::TabButton::TabButton (const juce::String& name, juce::TabbedButtonBar& bar, MainComponent& o)
        : juce::TabBarButton (name, bar), owner (o)
    {
    }

    // A length of 0 is how a tab is hidden: the button stays in the bar with no width, which is
    // why `mouseDrag` checks the width of its neighbour.
    int MainComponent::TabButton::getBestTabLength (int depth)
    {
        auto& tabs = owner.getTabs();
        if (! tabs.hasRoom (getIndex(), depth))
            return 0;
        return getLookAndFeel().getTabButtonBestWidth (*this, depth);
    }

    void MainComponent::TabButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        auto area = getActiveArea();
        const bool front = isFrontTab();

        // A tab being reordered is filled even when it is not in front, since it slides over its
        // neighbours.
        if (front || reordering)
        {
            g.setColour (juce::Colour (0xff2a2b30));
            g.fillRect (area);
            if (front)
            {
                const int strip = juce::jmin (area.getHeight(), 2);
                g.setColour (juce::Colour (0xff4f7cff));
                g.fillRect (area.getX(), area.getBottom() - strip, area.getWidth(), strip);
                // Leaves the strip out of the area, so the separator below is measured from what
                // remains.
                area.setHeight (area.getHeight() - strip);
            }
        }
        else if (highlighted || down)
        {
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            g.fillRect (area);
        }

        g.setColour (juce::Colours::black);
        g.fillRect (area.getX() + area.getWidth() - 1, area.getY() + 6, 1, area.getHeight() - 12);

        g.setFont (juce::Font (13.0f, front ? juce::Font::bold : juce::Font::plain));
        g.setColour (juce::Colour (front ? 0xffeef0f3 : 0xff9a9ea6));
        // The minimum scale of 1 keeps a long name from being squeezed; it is cut short instead.
        g.drawFittedText (getButtonText().trim(), getTextArea(), juce::Justification::centred, 1, 1.0f);
    }

    void MainComponent::TabButton::mouseDown (const juce::MouseEvent& e)
    {
        reordering = false;
        draggedOut = false;
        // Where the tab was grabbed, in its own coordinates; `mouseDrag` keeps this point under
        // the mouse.
        dragStartX = e.position.x;
        juce::TabBarButton::mouseDown (e);
    }

    // Each event ends in one of three ways: ignored, turned into a drag and drop once the mouse is
    // well outside the bar, or used to slide the tab and swap it with at most one neighbour.
    void MainComponent::TabButton::mouseDrag (const juce::MouseEvent& e)
    {
        juce::TabBarButton::mouseDrag (e);
        // Below 5 pixels it still counts as a click. Once dragged out, the drag container follows
        // the mouse, and a second drag must not start.
        if (e.getDistanceFromDragStart() < 5 || draggedOut)
            return;

        auto& tabs = owner.getTabs();
        auto& bar = tabs.getTabbedButtonBar();
        // Measured against the bar, because this button moves during the drag and its own
        // coordinates move with it.
        const auto inBar = e.getEventRelativeTo (&bar).position;
        const int index = getIndex();

        // With a bar 28 high, the tab leaves it above -40 or below 68.
        if (inBar.y < -40.0f || inBar.y > (float) bar.getHeight() + 40.0f)
        {
            if (reordering)
            {
                reordering = false;
                // Moving a tab to its own index leaves the order alone but makes the bar lay out
                // again, which returns the tab to its slot, here without animation.
                tabs.moveTab (index, index, false);
            }
            draggedOut = true;
            const auto snapshot = createComponentSnapshot (getLocalBounds(), true, 1.0f);
            // The last argument lets the drag image leave this window, so that another window can
            // be the target.
            owner.startDragging (tabDragDescription, this, juce::ScaledImage (snapshot, 1.0), true);
            return;
        }

        reordering = true;
        auto& animator = juce::Desktop::getInstance().getAnimator();
        const int count = bar.getNumTabs();
        auto* last = bar.getTabButton (count - 1);
        // Neighbours may still be sliding after a swap, so their destinations are used instead of
        // their current positions.
        const int rightLimit = last != nullptr && last != this ? animator.getComponentDestination (last).getRight() : getRight();
        const int largestX = juce::jmax (0, rightLimit - getWidth());
        // Example: a tab 100 wide, grabbed at 30, with the last tab ending at 400. The mouse at
        // 250 puts its left edge at 220, within the range 0 to 300.
        const int x = juce::jlimit (0, largestX, juce::roundToInt (inBar.x - dragStartX));

        auto* next = bar.getTabButton (index + 1);
        auto* previous = bar.getTabButton (index - 1);
        // The tabs swap when the leading edge passes the neighbour's centre: at x = 220 and width
        // 100, the right edge of 320 passes a centre at 310. Tabs hidden by the overflow have no
        // width and are not swapped with on this side.
        if (next != nullptr && next->isVisible() && next->getWidth() > 0
            && x + getWidth() > animator.getComponentDestination (next).getCentreX())
            tabs.moveTab (index, index + 1, true);
        else if (previous != nullptr && x < animator.getComponentDestination (previous).getCentreX())
            tabs.moveTab (index, index - 1, true);

        // `moveTab` also animates this tab towards its new slot. That is stopped where it stands,
        // so the tab stays with the mouse.
        animator.cancelAnimation (this, false);
        setTopLeftPosition (x, getY());
        toFront (false);
        repaint();
    }

    void MainComponent::TabButton::mouseUp (const juce::MouseEvent& e)
    {
        if (reordering)
        {
            reordering = false;
            // Same index again: the order is already right, and the tab glides from where it was
            // dropped into its slot.
            owner.getTabs().moveTab (getIndex(), getIndex(), true);
        }
        draggedOut = false;
        juce::TabBarButton::mouseUp (e);
    }

    //==============================================================================
    MainComponent::TabCloseButton::TabCloseButton (MainComponent& o, DocumentEditor& e)
        : juce::Button ("Close"), owner (o), editor (&e)
    {
        setSize (16, 16);
        setWantsKeyboardFocus (false);
        // A click on the cross leaves the keyboard focus where it was.
        setMouseClickGrabsKeyboardFocus (false);
        setTooltip (tr ("Close"));
    }

    // Shared by `hitTest` and `paintButton`, so a cross that is not drawn takes no clicks and they
    // reach the tab below.
    bool MainComponent::TabCloseButton::isPresent() const
    {
        auto* tab = dynamic_cast<juce::TabBarButton*> (getParentComponent());
        if (tab == nullptr)
            return false;
        // Tests the mouse position against the tab's bounds, so it also holds while the mouse is
        // over the cross itself.
        return tab->isFrontTab() || tab->getLocalBounds().contains (tab->getMouseXYRelative());
    }

    bool MainComponent::TabCloseButton::hitTest (int, int)
    {
        return isPresent();
    }

    void MainComponent::TabCloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        if (! isPresent())
            return;

        const float x = (float) (getWidth() - 8) / 2.0f, y = (float) (getHeight() - 8) / 2.0f;
        if (highlighted || down)
        {
            g.setColour (juce::Colours::white.withAlpha (down ? 0.3f : 0.15f));
            // The circle shares the centre of the 8-pixel cross: in a button of 16, x is 4 and the
            // circle starts at 0, filling the button.
            g.fillEllipse (x + 4.0f - 8.0f, y + 4.0f - 8.0f, 16.0f, 16.0f);
        }
        g.setColour (Colours::rulerText);
        g.drawLine (x, y, x + 8.0f, y + 8.0f, 1.3f);
        g.drawLine (x + 8.0f, y, x, y + 8.0f, 1.3f);
    }

    void MainComponent::TabCloseButton::clicked()
    {
        // The reference is weak, so a click after the editor has gone does nothing.
        if (editor != nullptr)
            owner.closeDocument (*editor, nullptr);
    }
}

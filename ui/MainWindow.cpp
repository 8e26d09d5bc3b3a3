#include "ui/MainWindow.h"

#include "app/AppContext.h"
#include "app/KeyboardShortcuts.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Diagnostics.h"
#include "document/Document.h"
#include "editor/DocumentEditor.h"
#include "ui/MainComponent.h"
#include "ui/ScreenPlacement.h"

namespace varn
{
    namespace
    {
        constexpr const char* stateKey = "mainWindowState";
        constexpr const char* sizeKey = "documentWindowSize";
        constexpr const char* applicationTitle = "Varn 8";
        // Set on a window once the user has sized it: the program fits it no more.
        const juce::Identifier userSizedId ("varnUserSized");
        const juce::Identifier lastUserSizeId ("varnLastUserSize");   // when, in milliseconds

        juce::String describe (const juce::Component* component)
        {
            if (UnhandledKeys::describeComponent)
                return UnhandledKeys::describeComponent (component);
            // No name: a component's name can be a document's title, and the log goes out with reports.
            return component == nullptr ? juce::String ("nothing") : juce::String ("a component");
        }

        bool anyMouseButtonDown()
        {
            return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
        }
    }

    bool UnhandledKeys::keyPressed (const juce::KeyPress& key, juce::Component* origin)
    {
        auto* mappings = commandManager.getKeyMappings();
        if (mappings == nullptr)
            return false;

        // The mapping set missed it; a Shift+symbol key may still be a shortcut as written.
        const auto written = KeyboardShortcuts::withUnshiftedSymbol (key);
        if (! (written == key) && mappings->findCommandForKeyPress (written) != 0)
            return mappings->keyPressed (written, origin);

        const auto command = mappings->findCommandForKeyPress (key);
        if (command == 0)
            return false;

        juce::ApplicationCommandInfo info (command);
        auto* target = commandManager.getTargetForCommand (command, info);
        const juce::String state = target == nullptr ? "no target"
                                 : (info.flags & juce::ApplicationCommandInfo::isDisabled) != 0 ? "disabled" : "enabled";
        Diagnostics::log ("Shortcut not taken: " + key.getTextDescription() + " (" + info.shortName + "), " + state
                          + ", target " + describe (dynamic_cast<juce::Component*> (target))
                          + "; focus " + describe (juce::Component::getCurrentlyFocusedComponent()));
        return false;
    }

    bool MenuEscape::keyPressed (const juce::KeyPress& key, juce::Component*)
    {
        if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().withoutMouseButtons().getRawFlags() != 0)
            return false;
        if (juce::PopupMenu::dismissAllActiveMenus())
            return true;
        auto* bar = window.getMenuBarComponent();
        return bar != nullptr && bar->isShowing() && bar->isMouseOver (true);
    }

    int MainWindow::arranging = 0;

    MainWindow::MainWindow (AppContext& c, juce::MenuBarModel* menuModel, bool restoreState)
        : DocumentWindow (applicationTitle, VarnLookAndFeel::window, DocumentWindow::allButtons, true),
          context (c), unhandledKeys (c.commandManager)
    {
        auto content = std::make_unique<MainComponent> (context);
        mainComponent = content.get();

        dragWatch.callback = [this]
        {
            if (anyMouseButtonDown())
                getProperties().set (lastUserSizeId, (juce::int64) juce::Time::getMillisecondCounter());
            else
                dragWatch.stopTimer();
        };

        setUsingNativeTitleBar (true);
        // Each window carries the application's menu bar: X11 has no global one.
        setMenuBar (menuModel);
        setContentOwned (content.release(), false);
        setResizable (true, true);
        setResizeLimits (520, 300, 10000, 10000);

        // Asked last-added first: Esc leaves a menu before it is a shortcut, and the key mappings see a
        // key before it is logged as not taken.
        addKeyListener (&unhandledKeys);
        addKeyListener (context.commandManager.getKeyMappings());
        addKeyListener (&menuEscape);

        bool placed = false;
        if (restoreState)
        {
            const auto saved = context.getSettings().getValue (stateKey);
            if (saved.isEmpty())
                fillScreenOnFirstShow = true;
            else if (restoreWindowStateFromString (saved))
            {
                ScreenPlacement::keepReachable (*this);
                placed = true;
                // The class library takes the frame off twice when the window manager tells
                // it while the state is being restored, and a loaded window manager may impose a
                // size of its own before framing the window: the saved size holds.
                const auto tokens = juce::StringArray::fromTokens (saved, " ", "");
                const int first = tokens[0].startsWithIgnoreCase ("fs") ? 1 : 0;
                const juce::Rectangle<int> size (tokens[first + 2].getIntValue(), tokens[first + 3].getIntValue());
                if (first == 0 && ! size.isEmpty())
                {
                    placement = [this, size] (juce::BorderSize<int>) { return getBounds().withSize (size.getWidth(), size.getHeight()); };
                    settlePlacement (0);
                }
            }
        }
        if (! placed)
            centreWithSize (defaultWidth, defaultHeight);

        mainComponent->onTitleChanged = [this] { updateTitle(); };
        updateTitle();
    }

    MainWindow::~MainWindow()
    {
        context.getSettings().setValue (stateKey, getWindowStateAsString());
        removeKeyListener (context.commandManager.getKeyMappings());
        removeKeyListener (&unhandledKeys);
        clearContentComponent();
        setMenuBar (nullptr);
    }

    juce::Rectangle<int> MainWindow::getUserSize (AppContext& context)
    {
        const auto text = context.getSettings().getValue (sizeKey);
        juce::StringArray parts;
        parts.addTokens (text, " ", {});
        if (text.isEmpty() || parts.size() != 2)
            return {};
        return { parts[0].getIntValue(), parts[1].getIntValue() };
    }

    void MainWindow::updateTitle()
    {
        auto* editor = mainComponent->getCurrentEditor();
        if (editor == nullptr)
        {
            setName (applicationTitle);
            if (auto* peer = getPeer())
                peer->setRepresentedFile (juce::File());
            return;
        }

        auto& document = editor->getDocument();
        setName (document.getDisplayName() + (MainComponent::hasUnsavedChanges (document) ? " *" : ""));
        if (auto* peer = getPeer())
            peer->setRepresentedFile (document.getProjectFile() != juce::File() ? document.getProjectFile() : document.getFile());
    }

    void MainWindow::visibilityChanged()
    {
        DocumentWindow::visibilityChanged();

        if (getPeer() != nullptr && isVisible() && fillScreenOnFirstShow)
        {
            fillScreenOnFirstShow = false;
            placement = [] (juce::BorderSize<int> frame)
            {
                const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
                if (primary == nullptr)
                    return juce::Rectangle<int>();
                const auto area = primary->userArea.toFloat();
                const int left = (int) std::floor (area.getX()), top = (int) std::floor (area.getY());
                return juce::Rectangle<int> (left + frame.getLeft(), top + frame.getTop(),
                                             (int) std::ceil (area.getRight()) - left - frame.getLeftAndRight(),
                                             (int) std::ceil (area.getBottom()) - top - frame.getTopAndBottom());
            };
            settlePlacement (0);
        }

        limitWindowDepth (*this);
    }

    void MainWindow::settlePlacement (int attempt)
    {
        auto* peer = getPeer();
        if (peer == nullptr || ! placement)
            return;

        // X11 window managers report the frame a moment after mapping, and a loaded one may take
        // seconds, meanwhile imposing a size of its own: the window is placed at once, and again
        // when the frame is known (looked for every 50 ms over ten seconds), unless the user has
        // sized it by then. Without a window manager no frame comes and nothing more happens.
        const auto known = peer->getFrameSizeIfPresent();
        const auto later = [this] (int next)
        {
            if (next > 200)
                return;
            juce::Timer::callAfterDelay (50, [safe = juce::Component::SafePointer<MainWindow> (this), next]
            {
                if (safe != nullptr && ! safe->getProperties()[userSizedId])
                    safe->settlePlacement (next);
            });
        };
        if (attempt > 0 && ! known)
        {
            later (attempt + 1);
            return;
        }

        const auto target = placement (known ? *known : juce::BorderSize<int>());
        if (! target.isEmpty() && target != getBounds())
        {
            ++arranging;
            setBounds (target);
            --arranging;
        }
        if (! known)
            later (1);
    }

    void MainWindow::resized()
    {
        DocumentWindow::resized();

        if (arranging > 0 || ! isShowing() || isFullScreen() || isMinimised())
            return;
        // A loaded window manager can deliver the last size of a drag after the button is up:
        // a size that follows the release within half a second is still the user's.
        const auto now = juce::Time::getMillisecondCounter();
        const auto& properties = getProperties();
        // Only a look at the pointer sees the release: the window manager, not this window,
        // gets the frame's button.
        const bool dragging = anyMouseButtonDown();
        if (! dragging && ! (properties[userSizedId] && now - (juce::uint32) (juce::int64) properties[lastUserSizeId] < 500))
            return;
        if (dragging)
        {
            getProperties().set (lastUserSizeId, (juce::int64) now);
            if (! dragWatch.isTimerRunning())
                dragWatch.startTimer (50);
        }
        getProperties().set (userSizedId, true);
        context.getSettings().setValue (sizeKey, juce::String (getWidth()) + " " + juce::String (getHeight()));
    }

    void MainWindow::activeWindowStatusChanged()
    {
        DocumentWindow::activeWindowStatusChanged();
        if (isActiveWindow() && onBecameActive)
            onBecameActive();
    }

    int MainWindow::getDesktopWindowStyleFlags() const
    {
        auto flags = DocumentWindow::getDesktopWindowStyleFlags();
        if (drawingExperiment ("VARN_SYNC_CG"))
            flags |= (1 << 11);
        return flags;
    }

    void MainWindow::closeButtonPressed()
    {
        if (onCloseButton)
            onCloseButton();
    }
}

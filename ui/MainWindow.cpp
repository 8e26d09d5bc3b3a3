#include "ui/MainWindow.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "ui/MainComponent.h"
#include "ui/ScreenPlacement.h"
#include "document/Document.h"

namespace varn
{
    namespace
    {
        constexpr const char* stateKey = "mainWindowState";
        constexpr const char* sizeKey = "documentWindowSize";
        constexpr const char* applicationTitle = "Varn 8";
    }

    int MainWindow::arranging = 0;

    MainWindow::MainWindow (AppContext& c, juce::MenuBarModel* menu, bool restoreState)
        : DocumentWindow (applicationTitle, VarnLookAndFeel::window, DocumentWindow::allButtons), context (c)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);
        setResizeLimits (520, 300, 10000, 10000);
        setMenuBar (menu);
        // The shortcuts reach the commands through the window that has the keyboard.
        addKeyListener (context.commandManager.getKeyMappings());

        auto content = std::make_unique<MainComponent> (context);
        mainComponent = content.get();
        mainComponent->onTitleChanged = [this] { updateTitle(); };
        setContentOwned (content.release(), false);

        ++arranging;
        bool restored = false;
        if (restoreState)
        {
            const auto saved = context.settings.getUserSettings()->getValue (stateKey);
            if (saved.isNotEmpty() && restoreWindowStateFromString (saved))
            {
                juce::Array<juce::Rectangle<int>> areas;
                for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
                    areas.add (display.userArea);
                setBounds (ScreenPlacement::reachable (getBounds(), areas));
                restored = true;
            }
        }
        if (! restored)
            centreWithSize (defaultWidth, defaultHeight);
        --arranging;
    }

    MainWindow::~MainWindow()
    {
        removeKeyListener (context.commandManager.getKeyMappings());
        clearContentComponent();
        setMenuBar (nullptr);
    }

    juce::Rectangle<int> MainWindow::getUserSize (AppContext& context)
    {
        const auto text = context.settings.getUserSettings()->getValue (sizeKey);
        const auto parts = juce::StringArray::fromTokens (text, " ", "");
        if (parts.size() != 2 || parts[0].getIntValue() <= 0 || parts[1].getIntValue() <= 0)
            return {};
        return { parts[0].getIntValue(), parts[1].getIntValue() };
    }

    void MainWindow::updateTitle()
    {
        const int index = mainComponent->getCurrentIndex();
        auto* document = mainComponent->getDocument (index);
        setName (document != nullptr ? document->getDisplayName() + " - " + applicationTitle : juce::String (applicationTitle));
    }

    void MainWindow::closeButtonPressed()
    {
        if (onCloseButton)
            onCloseButton();
    }

    void MainWindow::activeWindowStatusChanged()
    {
        DocumentWindow::activeWindowStatusChanged();
        if (isActiveWindow() && onActivated)
            onActivated();
    }

    void MainWindow::resized()
    {
        DocumentWindow::resized();
        if (arranging == 0 && isVisible() && ! isMinimised())
        {
            context.settings.getUserSettings()->setValue (sizeKey, juce::String (getWidth()) + " " + juce::String (getHeight()));
            saveState();
        }
    }

    void MainWindow::moved()
    {
        DocumentWindow::moved();
        if (arranging == 0 && isVisible() && ! isMinimised())
            saveState();
    }

    void MainWindow::saveState()
    {
        context.settings.getUserSettings()->setValue (stateKey, getWindowStateAsString());
    }
}

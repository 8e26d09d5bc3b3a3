/*
 * Shows one plug-in's editor in either a floating panel or a document window, and switches between
 * them by building everything anew. setFloating does all the building, for the constructor too,
 * and leaves one of panel and window set; the other methods pass their work to whichever exists.
 * The parts refer to each other without owning, so they are taken down from the outside in: window
 * or panel, holder, keys, then the editor.
 */
#include "controls/plugins/EditorWindow.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "controls/effects/GenericEditor.h"

#include <optional>

namespace varn
{
    EditorWindow::Window::Window (const juce::String& windowTitle)
        : juce::DocumentWindow (windowTitle, juce::Colours::darkgrey, juce::DocumentWindow::closeButton, true)
    {
        setAlwaysOnTop (false);
        setUsingNativeTitleBar (true);
    }

    // The slot counts from 0 and is shown from 1, so slot 2 gives "Insert 3: ...".
    EditorWindow::EditorWindow (AppContext& context, juce::AudioPluginInstance& plugin, int slot, bool floating,
                                EditorHolder::Callbacks c)
        : processor (plugin),
          title (tr ("Insert {0}: {1}", slot + 1, nameWithFormat (plugin))),
          shortcuts (context, false),
          callbacks (std::move (c))
    {
        setFloating (floating);
    }

    EditorWindow::~EditorWindow()
    {
        // The window shows the holder without owning it, and the holder refers to the editor, so
        // each goes before what it uses. The editor goes through deleteEditor so that its
        // processor is told.
        window.reset();
        panel.reset();
        holder.reset();
        keys.reset();
        deleteEditor (editor);
    }

    void EditorWindow::setFloating (bool floating)
    {
        std::optional<juce::Point<int>> position;
        bool wasVisible = false;
        // Visibility and position must be read before the old window goes. On the first call there
        // is none, and position stays empty.
        if (window != nullptr || panel != nullptr)
        {
            wasVisible = isVisible();
            position = getTopLeft();
        }

        window.reset();
        panel.reset();
        holder.reset();
        keys.reset();
        // createEditorIfNeeded returns the active editor if there is one, so the old one must be
        // gone before a new one is asked for.
        deleteEditor (editor);

        editor.reset (processor.createEditorIfNeeded());
        // A plug-in without an editor of its own gets the generic one, so the code below can count
        // on a non-null editor.
        if (editor == nullptr)
            editor = createGenericEditor (processor);

        keepKeyboardForShortcuts (*editor);
        editor->addKeyListener (&shortcuts);
        keys = std::make_unique<PluginKeys> (*editor, shortcuts);

        holder = std::make_unique<EditorHolder> (*editor, callbacks);
        holder->addKeyListener (&shortcuts);

        if (floating)
        {
            panel = std::make_unique<FloatingPanel> (*holder, title, editor->isResizable(), true);
        }
        else
        {
            window = std::make_unique<Window> (title);
            window->addKeyListener (&shortcuts);
            // The window doesn't own the holder; the second argument sizes the window to fit it.
            window->setContentNonOwned (holder.get(), true);
            window->setResizable (editor->isResizable(), false);
        }

        // A rebuilt window goes back to its old place, a first one is centred.
        if (position)
            setTopLeft (*position);
        else if (panel != nullptr)
            panel->centre();
        else
            window->centreWithSize (window->getWidth(), window->getHeight());

        // A window that was hidden stays hidden after the switch; a new one is shown.
        setVisible (position ? wasVisible : true);
    }

    bool EditorWindow::isVisible() const
    {
        if (panel != nullptr)
            return panel->isVisible();
        return window != nullptr && window->isVisible();
    }

    void EditorWindow::setVisible (bool shouldBeVisible)
    {
        if (panel != nullptr)
            panel->setVisible (shouldBeVisible);
        else if (window != nullptr)
            window->setVisible (shouldBeVisible);
    }

    void EditorWindow::toFront()
    {
        if (panel != nullptr)
            panel->toFront();
        else if (window != nullptr)
            window->toFront (true);
    }

    juce::Point<int> EditorWindow::getTopLeft() const
    {
        if (panel != nullptr)
            return panel->getTopLeft();
        if (window != nullptr)
            return window->getScreenPosition();
        return {};
    }

    void EditorWindow::setTopLeft (juce::Point<int> position)
    {
        if (panel != nullptr)
            panel->setTopLeft (position);
        else if (window != nullptr)
            moveWindowTo (*window, position);
    }

    juce::DocumentWindow* EditorWindow::getTopLevelWindow() const
    {
        // Null only when neither kind exists.
        if (panel != nullptr)
            return &panel->getWindow();
        return window.get();
    }
}

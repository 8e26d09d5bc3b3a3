/*
 * Keeps the main windows, finds the window, document or editor in front, and places, shows and
 * closes windows. mainWindows owns the windows, while front is a plain pointer that
 * findFrontWindow checks against that list. createWindow adds a window and installs hooks that
 * lead its events back here, with new documents going to addWindow and closing ending in
 * removeWindow. Closing may have to wait for an answer, so it goes on through callbacks that first
 * check whether the window still exists. Apart from this, scanPluginsHeadless updates the list of
 * known plug-ins and prints its progress to standard output.
 */
#include "ui/shell/VarnApplication.h"

#include "app/AppContext.h"
#include "controls/dialogs/ModalDismissal.h"
#include "ui/shell/MainMenu.h"
#include "document/Document.h"
#include "editor/DocumentEditor.h"
#include "plugins/PluginScanner.h"
#include "ui/FloatingBars.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"

#include <iostream>

namespace varn
{
    namespace
    {
        constexpr int cascadeStep = 24;

        // Keeps the window count from taking a resize during arranging as the user's size.
        struct ScopedArranging
        {
            // A count rather than a flag, so scopes can nest: the outer one still holds after an
            // inner one ends.
            ScopedArranging() { ++MainWindow::arranging; }
            ~ScopedArranging() { --MainWindow::arranging; }
        };
    }

    // Each entry is a window and an index, so it is good only until a document or window is
    // opened, moved or closed.
    std::vector<VarnApplication::DocumentRef> VarnApplication::getAllDocuments() const
    {
        std::vector<DocumentRef> refs;
        for (const auto& window : mainWindows)
            for (int i = 0; i < window->getMainComponent().getNumDocuments(); ++i)
                refs.push_back ({ window.get(), i });
        return refs;
    }

    // The window in the reference must still exist, as it is used without a search; only a null
    // one is handled.
    Document* VarnApplication::getDocument (const DocumentRef& ref) const
    {
        return ref.window != nullptr ? ref.window->getMainComponent().getDocument (ref.index) : nullptr;
    }

    MainWindow* VarnApplication::findFrontWindow() const
    {
        // Compared by address only, so a front pointer that matches no window is never followed.
        // The first window then stands in, and null means there are no windows.
        for (const auto& window : mainWindows)
            if (window.get() == front)
                return front;
        return mainWindows.empty() ? nullptr : mainWindows.front().get();
    }

    // For callers that need a window: unlike findFrontWindow, it creates one when there is none.
    MainWindow& VarnApplication::frontWindow()
    {
        if (auto* window = findFrontWindow())
            return *window;
        return createWindow (true);
    }

    DocumentEditor* VarnApplication::getFrontEditor() const
    {
        auto* window = findFrontWindow();
        return window != nullptr ? window->getMainComponent().getCurrentEditor() : nullptr;
    }

    Document* VarnApplication::getFrontDocument() const
    {
        auto* window = findFrontWindow();
        return window != nullptr ? window->getMainComponent().getDocument (window->getMainComponent().getCurrentIndex())
                                 : nullptr;
    }

    std::vector<DocumentEditor*> VarnApplication::getAllEditors() const
    {
        std::vector<DocumentEditor*> editors;
        for (const auto& window : mainWindows)
            for (int i = 0; i < window->getMainComponent().getNumDocuments(); ++i)
                if (auto* editor = window->getMainComponent().getEditor (i))
                    editors.push_back (editor);
        return editors;
    }

    // Looks only at the document showing in each window. Where inspectors of two windows overlap,
    // the window earlier in the list wins, whichever is on top.
    Inspector* VarnApplication::getInspectorAt (juce::Point<int> screenPoint) const
    {
        for (const auto& window : mainWindows)
            if (auto* editor = window->getMainComponent().getCurrentEditor())
                if (editor->inspector.isOver (screenPoint))
                    return &editor->inspector;
        return nullptr;
    }

    // The list owns the window through a pointer, so the returned reference stays good when the
    // list grows, until removeWindow takes the window out.
    MainWindow& VarnApplication::createWindow (bool restoreState)
    {
        mainWindows.push_back (std::make_unique<MainWindow> (*context, windowMenuBar.get(), restoreState));
        auto& window = *mainWindows.back();
        // The hooks come before the window is shown, so that becoming active already reaches them.
        // The test callback gets a window that is wired up but not yet made visible here.
        installWindowHooks (window);
        if (windowMadeForTesting)
            windowMadeForTesting (window);
        window.setVisible (true);
        front = &window;
        return window;
    }

    // Connects the window's events to the application. The plain window pointer is enough for
    // callbacks the window itself holds; the closing steps, which can outlast it, use a safe
    // pointer.
    void VarnApplication::installWindowHooks (MainWindow& window)
    {
        auto& component = window.getMainComponent();
        auto* windowPointer = &window;

        component.onFilesDropped = [this] (const juce::StringArray& paths)
        {
            for (const auto& path : paths)
                openFile (juce::File (path));
        };
        component.onNewDocument = [this] (std::unique_ptr<Document> document) { addWindow (std::move (document)); };
        component.onOpenFile = [this] (const juce::File& file, std::vector<ScriptStep> steps)
        {
            openFile (file, std::move (steps));
        };
        component.onMoveToNewWindow = [this] (std::unique_ptr<DocumentEditor> editor, juce::Point<int> point)
        {
            ScopedArranging arranging;
            auto& created = createWindow (false);
            // Puts the new window's corner a little up and left of the drop point, so the pointer
            // ends up near its top: a drop at 500, 300 gives a corner at 440, 280.
            created.setBounds (point.x - 60, point.y - 20, 900, 600);
            created.getMainComponent().adoptEditor (std::move (editor), -1);
            created.setVisible (true);
            created.toFront (true);
        };
        component.onEmpty = [this, windowPointer]
        {
            // The last window stays, even when it is empty.
            if (mainWindows.size() > 1)
                removeWindow (*windowPointer);
        };
        window.onBecameActive = [this, windowPointer]
        {
            front = windowPointer;
            context->commandManager.commandStatusChanged();
        };
        window.onCloseButton = [this, windowPointer]
        {
            juce::Component::SafePointer<MainWindow> safe (windowPointer);
            auto close = [this, safe]
            {
                // This runs only after the modal windows have been dismissed, and by then the
                // window or the application may be gone.
                if (safe == nullptr || context == nullptr)
                    return;
                safe->getMainComponent().closeAll ([this, safe] (bool closed)
                {
                    if (! closed || safe == nullptr)
                        return;
                    // Counted when the answer arrives, since other windows may have closed in the
                    // meantime. The last window is only hidden, so a later document can reuse it.
                    if (mainWindows.size() < 2)
                        safe->setVisible (false);
                    else
                        removeWindow (*safe);
                });
            };
            // The window manager closes a window behind a modal one too: that one is cancelled
            // first, so no box is left over a window that went or asks about a closed document.
            ModalDismissal::dismissAllThen (std::move (close));
        };
    }

    // Returns the candidate moved, and if need be shrunk, to fit the area. One that already fits
    // comes back unchanged.
    juce::Rectangle<int> VarnApplication::placeInside (juce::Rectangle<int> candidate, juce::Rectangle<int> area)
    {
        if (area.contains (candidate))
            return candidate;

        // Running over the right or bottom edge starts the cascade again near the top left instead
        // of pushing the window against the edge. In an area of 1440 by 900 at the origin, a 900
        // by 600 window at 564, 324 would reach 1464, so it goes to 24, 24.
        if (candidate.getRight() > area.getRight() || candidate.getBottom() > area.getBottom())
            candidate.setPosition (area.getPosition() + juce::Point<int> (cascadeStep, cascadeStep));

        // The inner limit of 0 keeps the range valid for a window larger than the area. One 1600
        // wide in an area of 1440 gets the area's left edge here and is cut to 1440 below.
        const int x = juce::jlimit (area.getX(), area.getX() + juce::jmax (0, area.getWidth() - candidate.getWidth()),
                                    candidate.getX());
        const int y = juce::jlimit (area.getY(), area.getY() + juce::jmax (0, area.getHeight() - candidate.getHeight()),
                                    candidate.getY());
        return { x, y, juce::jmin (candidate.getWidth(), area.getWidth()), juce::jmin (candidate.getHeight(), area.getHeight()) };
    }

    void VarnApplication::placeWindow (MainWindow& window, juce::Rectangle<int> candidate)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (candidate);
        if (display == nullptr)
            return;

        // The area shrinks step by step: first to the display's usable part, then by the floating
        // bars, then by the native frame.
        auto area = display->userArea;
        if (floatingBars != nullptr)
            area = floatingBars->getFreeArea (area);
        // Window bounds don't include the native frame, so its room is taken off first. A title
        // bar of 30 moves the area's top down by 30; without this it could end up outside the
        // area.
        if (auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                area = frame->subtractedFrom (area);

        window.setBounds (placeInside (candidate, area));
    }

    // Shows a document in a window. An empty front window is reused, one with documents gets
    // another, and only with the new-window option does a separate window open.
    void VarnApplication::addWindow (std::unique_ptr<Document> document)
    {
        if (document == nullptr)
            return;

        ScopedArranging arranging;
        MainWindow* window = findFrontWindow();
        if (window == nullptr)
            window = &createWindow (true);

        if (window->getMainComponent().getNumDocuments() > 0)
        {
            if (context->options.openInNewWindows)
            {
                // Measured from the old front window before createWindow makes the new one the
                // front: from 100, 80 the new window goes to 124, 104.
                const auto candidate = window->getBounds().translated (cascadeStep, cascadeStep);
                window = &createWindow (false);
                placeWindow (*window, candidate);
            }
        }
        else
        {
            // Also reached by a window just created above. Its bounds are fitted again, as the
            // display or the floating bars may have changed.
            placeWindow (*window, window->getBounds());
        }

        window->getMainComponent().addDocument (std::move (document));
        window->setVisible (true);
        window->toFront (true);
        front = window;
        context->commandManager.commandStatusChanged();
    }

    void VarnApplication::removeWindow (MainWindow& window)
    {
        // Cleared before the window goes; findFrontWindow then falls back to the first one left
        // until another becomes active.
        if (front == &window)
            front = nullptr;
        const auto found = std::find_if (mainWindows.begin(), mainWindows.end(),
                                         [&window] (const auto& w) { return w.get() == &window; });
        if (found != mainWindows.end())
        {
            // Taken out of the list before it is destroyed, so code that runs during the
            // destruction doesn't find a half-destroyed window there. After the reset the
            // reference passed in must not be used.
            auto removed = std::move (*found);
            mainWindows.erase (found);
            removed.reset();
        }
        context->commandManager.commandStatusChanged();
    }

    void VarnApplication::showDocument (const DocumentRef& ref)
    {
        // The reference may be older than the window list, so its window is searched for by
        // address. If it has gone, nothing happens.
        for (const auto& window : mainWindows)
            if (window.get() == ref.window)
            {
                window->getMainComponent().showDocument (ref.index);
                window->setVisible (true);
                window->toFront (true);
                front = window.get();
                return;
            }
    }

    // Closes the windows one after another, each call starting the next from the callback of the
    // one before. A refusal stops the chain and reports false; windows already closed stay closed.
    void VarnApplication::closeAllWindows (std::function<void (bool)> done, size_t index)
    {
        if (index >= mainWindows.size())
        {
            if (done)
                done (true);
            return;
        }

        // The safe pointer turns null when the window is deleted, which is how the callback tells
        // whether the list has moved up. If the first of two windows goes, index 0 is used again
        // for the second; if that one stays, index 1 equals the size and the chain reports true.
        juce::Component::SafePointer<MainWindow> window (mainWindows[index].get());
        window->getMainComponent().closeAll ([this, done, index, window] (bool closed)
        {
            if (! closed)
            {
                if (done)
                    done (false);
                return;
            }
            // A window that went meanwhile moves the rest up by one.
            const size_t next = window != nullptr ? index + 1 : index;
            closeAllWindows (done, next);
        });
    }

    //==============================================================================
    void VarnApplication::scanPluginsHeadless()
    {
        // Ends each line with a flush, so the output is up to date even if a plug-in brings the
        // process down.
        auto print = [] (const juce::String& line) { std::cout << line << std::endl; };

        PluginScanner::setAutoSkipAfter (60000);
        for (auto* format : context->formatManager.getFormats())
        {
            const auto searchPath = PluginScanner::getSearchPath (*format, &context->getSettings());
            // The pedal file notes the plug-in being loaded, so one that crashed an earlier scan
            // is tried after the others.
            juce::PluginDirectoryScanner scanner (context->knownPluginList, *format, searchPath,
                                                  true, context->getPluginDeadMansPedalFile(), false);
            // Some formats (LV2) call every listing out of date; one known by an identifier that
            // is no file has no time to compare, so it counts as known.
            juce::StringArray toScan;
            for (const auto& id : format->searchPathsForPlugins (searchPath, true, false))
            {
                const auto known = context->knownPluginList.getTypeForFile (id);
                // New plug-ins and changed files are scanned again, while the rest keep their
                // entries.
                if (known == nullptr || (juce::File::isAbsolutePath (id) && format->pluginNeedsRescanning (*known)))
                    toScan.add (id);
            }
            // Replaces the list the scanner made for itself from the search path.
            scanner.setFilesOrIdentifiersToScan (toScan);
            // The scanner names only the files it really scans, and it scans the last one on
            // the call that says nothing is left.
            for (bool more = true; more;)
            {
                juce::String name;
                // The name is empty when nothing was scanned, as with an empty list, for which the
                // loop still runs once.
                more = scanner.scanNextFile (true, name);
                if (name.isNotEmpty())
                    print (format->getName() + ": " + name);
            }
            for (const auto& failed : scanner.getFailedFiles())
                print ("FAILED (" + format->getName() + "): " + failed);
        }
        // Saved after the last format, so the stored list covers all of them.
        context->saveKnownPlugins();
        print ("Known plug-ins: " + juce::String (context->knownPluginList.getNumTypes()));
    }
}

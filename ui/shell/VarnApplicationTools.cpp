/*
 * Opens the application's tool windows, leads users to menu commands and turns finished recordings
 * into documents. The help, record, batch, settings and setup windows are made on first request
 * and then reused, while the signal display dialog is built anew at each call. findMenuPath turns
 * a command id into its place in the menus, and both showMenuItem and the popup builder rely on
 * it. The record window reports to recordingFinished, which inserts the audio into the front
 * document, saves it in the background or opens it as an unsaved document. recordingSavesRunning
 * lets a waiting quit go on once the last save has ended.
 */
#include "ui/shell/VarnApplication.h"

#include "controls/ShortcutForwarder.h"
#include "controls/setup/SetupWindow.h"
#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MenuBarHelp.h"
#include "document/ApproximateEquality.h"
#include "audio/SignalTap.h"
#include "document/Document.h"
#include "document/EditList.h"
#include "document/Localization.h"
#include "document/Workspace.h"
#include "editor/DocumentEditor.h"
#include "ui/FloatingSections.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/HelpWindow.h"
#include "ui/RecordWindow.h"
#include "script/Script.h"
#include "controls/batch/BatchWindow.h"
#include "ui/ScreenPlacement.h"
#include "controls/dialogs/SettingsWindow.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"
#include "views/inspector/SignalDisplay.h"

namespace varn
{
    namespace
    {
        // Compares with a tolerance relative to the larger rate, so rounding in the last digit
        // doesn't count as a difference. At 44100 the tolerance is about 1e-11: two neighbouring
        // doubles match, 44100 and 48000 don't.
        bool sameRate (double a, double b)
        {
            const double difference = std::abs (a - b);
            return difference <= std::numeric_limits<double>::min()
                   || difference <= juce::jmax (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
        }

        /** Plays the audio into a tap of its own, 30 blocks a second, looping from its start
            position, for every signal display at once. */
        class SignalFeeder final : public juce::Component, private juce::Timer
        {
        public:
            explicit SignalFeeder (const EditList& audio) : list (audio)
            {
                // Set before the displays are built on the tap, so they find the right rate from
                // the start.
                tap.sampleRate = list.getSampleRate();
                // Starts half way in, but no later than 30 seconds: a 20-second file starts at 10
                // seconds, a ten-minute one at 30.
                position = std::min (list.getLength() / 2, (juce::int64) (30.0 * list.getSampleRate()));
                const auto names = SignalDisplay::getViewNames();
                for (int i = 0; i < names.size(); ++i)
                {
                    auto& display = displays.emplace_back (std::make_unique<SignalDisplay> (tap));
                    display->setView (i);
                    // A grid of four columns, each cell 300 by 250 with a margin of 4 around the
                    // display. View 5 lands in the second column of the second row, at x 304 and y
                    // 254. The size set below has room for two such rows.
                    display->setBounds (4 + 300 * (i % 4), 4 + 250 * (i / 4), 292, 242);
                    addAndMakeVisible (*display);
                }
                setSize (1200, 500);
                startTimerHz (30);
            }

            void timerCallback() override
            {
                // One timer tick's worth of frames: 1470 at 44100 Hz. A rate below 30 gives 0, and
                // then there is nothing to feed.
                const auto block = (int) (list.getSampleRate() / 30.0);
                if (block < 1)
                    return;
                // The last argument keeps the allocated memory when the size allows it, so the
                // ticks don't allocate each time.
                buffer.setSize (std::max (1, list.getNumChannels()), block, false, false, true);
                list.read (buffer, 0, position, block);
                tap.write (buffer, 0, block);
                const auto span = list.getLength() - block;
                // Wrapping at the length less one block leaves room for a whole block at the next
                // position. With 10000 frames and blocks of 1470 the span is 8530, so position
                // 8000 moves to 9470 and wraps to 940. Audio hardly longer than a block uses
                // modulus 1, which keeps the position at 0.
                position = (position + block) % (span >= 2 ? span : 1);
            }

        private:
            // A copy of its own, so the feeder doesn't depend on the caller's list after
            // construction.
            const EditList list;
            SignalTap tap;
            juce::int64 position = 0;
            juce::AudioBuffer<float> buffer;
            // Declared after the tap so that the displays are destroyed before the tap they were
            // built on.
            std::vector<std::unique_ptr<SignalDisplay>> displays;
        };

        // Depth first: true when the menu or one of its sub-menus holds the command; the path
        // then ends with the titles of the sub-menus on the way, and the holder is a copy of the
        // menu the command item is in.
        bool findIn (const juce::PopupMenu& menu, int commandId, juce::StringArray& path, juce::PopupMenu* holder)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                // The id alone isn't enough: a plain item can carry the same number, but only one
                // added as a command has a command manager.
                if (item.commandManager != nullptr && item.itemID == commandId)
                {
                    // Copied because the menu searched can be a temporary that is gone once the
                    // caller's search ends.
                    if (holder != nullptr)
                        *holder = menu;
                    return true;
                }
                if (item.subMenu != nullptr)
                {
                    // The title goes on before the descent and comes off again if the branch
                    // fails, so a failed search leaves the path as it was.
                    path.add (item.text);
                    if (findIn (*item.subMenu, commandId, path, holder))
                        return true;
                    path.remove (path.size() - 1);
                }
            }
            return false;
        }
    }

    // Flips one section's visibility in the stored options, then brings a newly shown section into
    // view, either in its floating window or in the front window's inspector.
    void VarnApplication::toggleInspectorSection (const juce::String& key)
    {
        auto options = context->options;
        // A section that is hidden now is about to be shown, so this is the new state, read before
        // the layout changes.
        const bool show = options.inspectorLayout.hidden.contains (key);
        options.inspectorLayout.setShown (key, show);
        context->setOptions (options);
        // Makes menus and buttons that show the section's state ask for it again.
        context->commandManager.commandStatusChanged();

        if (! show)
            return;
        if (options.inspectorLayout.floating.contains (key))
        {
            // This runs from a later message, when the application or its floating sections may be
            // gone, so it captures only the key and looks both up again.
            juce::MessageManager::callAsync ([key]
            {
                if (auto* app = VarnApplication::getInstance(); app != nullptr && app->floatingSections != nullptr)
                    app->floatingSections->toFront (key);
            });
        }
        else if (auto* window = findFrontWindow(); window != nullptr && window->getMainComponent().getCurrentEditor() != nullptr)
        {
            // The inspector itself may be hidden, and revealing a section inside it would then
            // show nothing.
            window->getMainComponent().setInspectorShown (true);
            window->getMainComponent().getCurrentEditor()->inspector.revealSection (key);
        }
    }

    // Returns the menu titles leading to the command, the top-level menu first, or an empty array
    // when no menu has it. A command two sub-menus deep gives three titles. The holder, if given,
    // is filled only on success.
    juce::StringArray VarnApplication::findMenuPath (int commandId, juce::PopupMenu* holder)
    {
        if (commandId == 0 || menuBar == nullptr)
            return {};

        const auto names = menuBar->getMenuBarNames();
        for (int i = 0; i < names.size(); ++i)
        {
            // A fresh path for each menu, holding just its title, which findIn extends.
            juce::StringArray path { names[i] };
            if (findIn (menuBar->getMenuForIndex (i, names[i]), commandId, path, holder))
                return path;
        }

        // The application menu isn't among the bar's names searched above, so it is built and
        // searched on its own, last.
        juce::StringArray path { WindowMenuBar::applicationMenuName };
        if (findIn (buildApplicationMenu(), commandId, path, holder))
            return path;
        return {};
    }

    // Builds a popup with the same items as the menu the command is in. For a command outside the
    // menus it shows the name and its first shortcut instead.
    juce::PopupMenu VarnApplication::buildMenuItemPopup (int commandId, bool underTitle)
    {
        juce::PopupMenu holder;
        const auto path = findMenuPath (commandId, &holder);
        auto& commands = context->commandManager;

        juce::PopupMenu menu;
        if (path.isEmpty())
        {
            menu.addSectionHeader (commands.getNameOfCommand (commandId));
            const auto keys = commands.getKeyMappings()->getKeyPressesAssignedToCommand (commandId);
            // The line is information only: it is disabled and has an id that stands for no
            // command.
            menu.addItem (-1, keys.isEmpty() ? tr ("Not in a menu") : tr ("Keys: {0}", keys.getFirst().getTextDescriptionWithIcons()),
                          false);
            return menu;
        }

        // Under its own title a top-level menu needs no header; anywhere else the path says where it is.
        if (path.size() > 1 || ! underTitle)
            menu.addSectionHeader (path.joinIntoString (juce::String::fromUTF8 (" \xe2\x80\xba ")));
        // The iterator stays on this level, so sub-menus are copied as sub-menus and the command's
        // neighbours keep their order.
        for (juce::PopupMenu::MenuItemIterator it (holder); it.next();)
            menu.addItem (it.getItem());
        return menu;
    }

    // Shows where a command is without running it. The settings window gets the first chance, then
    // the native menu, then a popup copy, and each step is tried only if the one before it
    // couldn't show the command.
    void VarnApplication::showMenuItem (int commandId)
    {
        if (commandId == 0 || context == nullptr)
            return;
        if (getSettingsWindow().showCommand (commandId))
            return;

        // The menu bar's own menu opened onto the item where that can be done; otherwise a copy
        // under the title of the menu in the front window's menu bar, when it can be found.
        const auto path = findMenuPath (commandId);
        if (! path.isEmpty() && showMacMenuItem (path, context->commandManager.getNameOfCommand (commandId)))
            return;
        const auto titleArea = path.isEmpty() ? juce::Rectangle<int>() : getMacMenuBarTitleArea (path[0]);

        // An empty area means that no title was found. The popup then opens at the mouse and gets
        // a header with the path, as its position no longer tells which menu it is.
        const bool underTitle = titleArea.getWidth() >= 1 && titleArea.getHeight() >= 1;
        auto options = juce::PopupMenu::Options().withItemThatMustBeVisible (commandId).withInitiallySelectedItem (commandId);
        // The option calls return changed copies, so the result has to be assigned.
        options = underTitle ? options.withTargetScreenArea (titleArea) : options.withMousePosition();
        auto popup = buildMenuItemPopup (commandId, underTitle);
        if (underTitle)
            popup = fitMenuBelow (popup, titleArea, juce::LookAndFeel::getDefaultLookAndFeel());
        popup.showMenuAsync (options);
    }

    // Shows the help window at a topic, making it first if needed. The callbacks are set only at
    // creation and stay for later calls.
    void VarnApplication::showGuide (const juce::String& topic)
    {
        if (helpWindow == nullptr)
        {
            helpWindow = std::make_unique<HelpWindow> ([this] (const juce::String& menuName)
            {
                // An id of 0 means that no command has this name, and the click is then ignored.
                if (const auto id = findCommandByName (menuName); id != 0)
                    showMenuItem (id);
            });
            // The forwarder is held by a shared pointer because a stored callback must be
            // copyable; it lives as long as the callback does.
            helpWindow->onOtherKey = [this, shortcuts = std::make_shared<ShortcutForwarder> (*context, true)] (const juce::KeyPress& key)
            {
                return helpWindow != nullptr && shortcuts->keyPressedInToolWindow (key, *helpWindow);
            };
        }
        helpWindow->show (topic);
    }

    void VarnApplication::showRecordWindow()
    {
        if (recordWindow == nullptr)
            recordWindow = std::make_unique<RecordWindow> (*context, [this] (std::shared_ptr<const Workspace> workspace,
                                                                           const RecordingDestination& destination)
            {
                recordingFinished (std::move (workspace), destination);
            });
        recordWindow->show();
    }

    void VarnApplication::showBatchWindow()
    {
        if (batchWindow == nullptr)
        {
            BatchWindow::Callbacks callbacks;
            // Asked for at the time of use, so the script comes from whichever document is in
            // front then, not from the one in front when the window was made. Without an editor it
            // is empty.
            callbacks.getHistoryScript = [this]
            {
                auto* window = findFrontWindow();
                auto* editor = window != nullptr ? window->getMainComponent().getCurrentEditor() : nullptr;
                if (editor == nullptr)
                    return juce::String();
                const auto& document = editor->getDocument();
                const auto& history = document.getHistory();
                // Only the steps up to the current history position go into the script: with five
                // entries and position 3, the last two are left out. The limit keeps the iterator
                // range inside the history.
                const auto end = (size_t) juce::jlimit (0, (int) history.size(), document.getHistoryPosition());
                return Script::fromHistory (std::vector<Document::HistoryEntry> (history.begin(), history.begin() + (std::ptrdiff_t) end));
            };
            callbacks.openAndRun = [this] (const juce::File& file, std::vector<ScriptStep> steps)
            {
                openFile (file, std::move (steps));
            };
            batchWindow = std::make_unique<BatchWindow> (*context, std::move (callbacks));
        }
        batchWindow->show();
    }

    SettingsWindow& VarnApplication::getSettingsWindow()
    {
        if (settingsWindow == nullptr)
        {
            settingsWindow = std::make_unique<SettingsWindow> (*context);
            // Restored bounds can belong to a screen arrangement that no longer exists, so they
            // are checked once, at creation.
            if (settingsWindow->wasRestored())
                ScreenPlacement::keepReachable (*settingsWindow);
        }
        return *settingsWindow;
    }

    void VarnApplication::showSetupWindow()
    {
        if (setupWindow == nullptr)
            setupWindow = std::make_unique<SetupWindow> (*context);
        setupWindow->show();
    }

    void VarnApplication::showSettings (const juce::String& page)
    {
        getSettingsWindow().show (page);
    }

    // Takes over a finished recording. It tries the current document first if asked to, then the
    // file named in the destination, and otherwise opens an unsaved document. A failed insertion
    // falls through to the later ways, so the audio still ends up somewhere. A null workspace
    // means there is nothing to keep.
    void VarnApplication::recordingFinished (std::shared_ptr<const Workspace> workspace,
                                             const RecordingDestination& destination)
    {
        if (workspace == nullptr)
            return;
        const auto recording = EditList::fromWorkspace (workspace);
        const auto& markers = destination.markers;

        if (destination.intoCurrentDocument)
        {
            (void) frontWindow();
            // The call above is made for its side effect: it creates a window if there is none.
            // That window may still have no document, and the recording then becomes a new one.
            if (auto* document = getFrontDocument())
            {
                const auto state = document->getState();
                const auto& audio = state->audio;
                // Nothing is converted here, so both the channel count and the rate must agree.
                if (audio.getNumChannels() == recording.getNumChannels() && sameRate (audio.getSampleRate(), recording.getSampleRate()))
                {
                    // Read before the insertion, which may move the selection; afterwards it marks
                    // the range the recording fills.
                    const auto start = document->getSelection().getStart();
                    Clip clip;
                    clip.audio = recording;
                    clip.markers = markers;
                    juce::String error;
                    if (document->insertRecording (clip, tr ("Record"), error))
                    {
                        document->setSelection ({ start, start + recording.getLength() });
                        frontWindow().toFront (true);
                        return;
                    }
                    showError (tr ("Recording Opened as a New Document"), error);
                }
                else
                {
                    const auto rate = juce::String (recording.getSampleRate(), 0);
                    showError (tr ("Recording Opened as a New Document"),
                               recording.getNumChannels() == 1
                                   ? tr ("The recording (mono, {0} Hz) doesn't match the document's channels and sample rate, so it can't be added to it.", rate)
                                   : tr ("The recording (stereo, {0} Hz) doesn't match the document's channels and sample rate, so it can't be added to it.", rate));
                }
            }
        }

        auto document = std::make_unique<Document> (recording, markers);
        // The document remembers the chosen format even if the save below fails or is cancelled.
        document->fileSettings.format = destination.settings.format;
        document->fileSettings.bitDepth = destination.settings.bitDepth;

        if (destination.file != juce::File())
        {
            // A long recording takes a while to write: off the message thread, and the document
            // (and with it the scratch audio) is kept until the file is known to be complete.
            auto pending = std::make_shared<std::unique_ptr<Document>> (std::move (document));
            // The result and the error text are shared between the two callbacks below: the first
            // writes them, the second reads them after it.
            auto saved = std::make_shared<bool> (false);
            auto error = std::make_shared<juce::String>();
            // Taken as a local pointer so that the saving callback captures neither this nor the
            // document, only the state, the settings and the file.
            auto* io = &context->audioFileIO;
            const auto state = (*pending)->getState();
            const auto file = destination.file;
            const auto settings = destination.settings;
            // Counted before the save starts, so a quit requested meanwhile can see that it has to
            // wait.
            ++recordingSavesRunning;
            runWithProgress (
                tr ("Saving \"{0}\"...", file.getFileName()),
                [=] (const ProgressCallback& progress)
                {
                    *saved = io->save (*state, settings, file, progress, *error);
                    return *saved;
                },
                [this, pending, saved, error, file] (bool)
                {
                    // The application may have shut down while the file was being written; there
                    // is then no window to open anything in.
                    if (context == nullptr)
                        return;
                    --recordingSavesRunning;
                    if (*saved)
                    {
                        // The recording's own document is released first, since the finished file
                        // now takes its place.
                        pending->reset();
                        openFile (file);
                    }
                    else
                    {
                        // An empty error is a cancelled save: the untitled document says enough.
                        if (error->isNotEmpty())
                            showError (tr ("Unable to Save the Recording"),
                                       *error + "\n\n" + tr ("The recording has been opened as an untitled document instead, so it isn't lost."));
                        keepUnsavedRecording (std::move (*pending));
                    }
                    // Comes after the outcome is handled, so a recording that couldn't be saved is
                    // already open as a document when the quit goes on. With two saves running,
                    // the first to end leaves the count at 1 and only the second resumes the quit.
                    if (quitAfterRecordingSaves && recordingSavesRunning == 0)
                    {
                        quitAfterRecordingSaves = false;
                        systemRequestedQuit();
                    }
                });
            return;
        }
        keepUnsavedRecording (std::move (document));
    }

    void VarnApplication::keepUnsavedRecording (std::unique_ptr<Document> document)
    {
        // The recording lives only on the scratch disk: closing it, or quitting, asks first.
        document->markAsNeverSaved();
        addWindow (std::move (document));
    }

    void VarnApplication::showSignalTestWindow (const EditList& audio)
    {
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = tr ("Signal Displays");
        options.resizable = false;
        options.useNativeTitleBar = false;
        options.escapeKeyTriggersCloseButton = true;
        options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();
        // The dialog owns the feeder and deletes it on closing, which also stops its timer. The
        // launch returns at once, while the dialog stays open.
        options.content.setOwned (new SignalFeeder (audio));
        options.launchAsync();
    }
}

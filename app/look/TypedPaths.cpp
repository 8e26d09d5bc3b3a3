#include "app/look/TypedPaths.h"

namespace varn
{
    namespace
    {
        template <typename Type>
        Type* findChild (juce::Component& parent, bool deep)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* found = dynamic_cast<Type*> (child))
                    return found;
                if (deep)
                    if (auto* found = findChild<Type> (*child, true))
                        return found;
            }
            return nullptr;
        }

        // Lives as long as the dialog box and deletes itself with it.
        class TypedPathHelper final : private juce::FileBrowserListener,
                                      private juce::Label::Listener,
                                      private juce::ComponentListener,
                                      private juce::KeyListener,
                                      private juce::Timer
        {
        public:
            TypedPathHelper (juce::FileChooserDialogBox& dialogToUse, juce::FileBrowserComponent& browserToUse,
                             juce::TextEditor& name, juce::ComboBox* path)
                : dialog (&dialogToUse), browser (browserToUse), nameBox (name), pathBox (path)
            {
                browser.addListener (this);
                followPathLabel();
                if (pathBox != nullptr)
                    pathBox->addComponentListener (this);
                dialogToUse.addComponentListener (this);

                if (! browser.isSaveMode())
                    nameBox.setReadOnly (false);
                nameBox.onReturnKey = [this] { returnInNameBox(); };
                // A box that takes typing keeps Escape from the Cancel button's shortcut.
                nameBox.addKeyListener (this);
                // The window manager can hand the window the keyboard again after the box had it
                // (openbox does while it answers a key it watches), and the dialog itself then
                // holds the focus: keys that reach it belong in the box.
                dialogToUse.addKeyListener (this);

                // The window manager hands the new window the keyboard only once it is in front,
                // and a focus asked for before that is dropped: ask until the box has it.
                startTimer (50);
            }

            ~TypedPathHelper() override
            {
                stopTimer();
            }

        private:
            // The folder box makes its text label anew when its look changes, as it does while
            // the new box is put together: listen to the one it has.
            void followPathLabel()
            {
                auto* current = pathBox != nullptr ? findChild<juce::Label> (*pathBox, false) : nullptr;
                if (current == pathLabel.getComponent())
                    return;
                if (pathLabel != nullptr)
                    pathLabel->removeListener (this);
                pathLabel = current;
                if (current != nullptr)
                    current->addListener (this);
            }

            void timerCallback() override
            {
                if (nameBox.hasKeyboardFocus (false) || ++focusTries > 60)
                {
                    stopTimer();
                    return;
                }
                if (! nameBox.isShowing())
                    return;
                auto* top = nameBox.getTopLevelComponent();
                auto* peer = top != nullptr ? top->getPeer() : nullptr;
                if (peer == nullptr)
                    return;
                if (! peer->isFocused())
                {
                    if (focusTries == 1)
                        top->toFront (true);
                    return;
                }
                nameBox.grabKeyboardFocus();
            }

            void returnInNameBox()
            {
                const auto text = nameBox.getText().trim().unquoted();
                if (text.isEmpty())
                {
                    // A box that chooses folders takes the folder shown.
                    if (! browser.isSaveMode() && browser.currentFileIsValid())
                        pressOK();
                    return;
                }

                const auto file = resolveTypedPath (text, browser.getRoot());
                if (file.isDirectory())
                {
                    if (! browser.isSaveMode() && browser.getNumSelectedFiles() <= 1)
                    {
                        // The box judges the full path as it would answer with it.
                        nameBox.setText (file.getFullPathName(), true);
                        if (browser.currentFileIsValid())
                        {
                            pressOK();
                            return;
                        }
                    }
                    browser.setRoot (file);
                    nameBox.clear();
                    return;
                }
                if (file.existsAsFile() || browser.isSaveMode())
                {
                    open (file);
                    return;
                }
                juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
            }

            void open (const juce::File& file)
            {
                if (browser.getNumSelectedFiles() > 1)
                    return;
                // The box's text is what the chooser answers with while it takes typing.
                nameBox.setText (file.getFullPathName(), true);
                browser.fileDoubleClicked (file);
            }

            void pressOK()
            {
                if (dialog != nullptr)
                    if (auto* content = dialog->getContentComponent())
                        if (auto* okButton = findChild<juce::TextButton> (*content, false))
                        {
                            // The box hears of the typed text later: judge the button now.
                            okButton->setEnabled (browser.currentFileIsValid());
                            if (okButton->isEnabled())
                                okButton->triggerClick();
                        }
            }

            //==============================================================================
            void selectionChanged() override
            {
                if (browser.isSaveMode())
                    return;
                // With several files picked the box only lists them, and the chooser answers
                // with the picked files; with one or none it takes typing again.
                nameBox.setReadOnly (browser.getNumSelectedFiles() > 1);
                // The dialog judged its button before the box changed: judge it again.
                if (dialog != nullptr)
                    if (auto* content = dialog->getContentComponent())
                        if (auto* okButton = findChild<juce::TextButton> (*content, false))
                            okButton->setEnabled (browser.currentFileIsValid());
            }

            // Escape cancels the chooser from a box being typed in too, as from anywhere else in it.
            bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
            {
                const juce::KeyPress escape (juce::KeyPress::escapeKey);
                if (dialog == nullptr)
                    return false;
                if (key != escape)
                    return origin == dialog.getComponent() && passToNameBox (key);
                if (auto* content = dialog->getContentComponent())
                    for (auto* child : content->getChildren())
                        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isRegisteredForShortcut (escape))
                        {
                            button->triggerClick();
                            return true;
                        }
                return false;
            }

            /** A key that reached the dialog with nothing of it focused: the box takes it, as if
                it had kept the keyboard. */
            bool passToNameBox (const juce::KeyPress& key)
            {
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                if ((focused != nullptr && focused != dialog.getComponent()) || nameBox.isReadOnly() || ! nameBox.isShowing()
                    || key.getKeyCode() == juce::KeyPress::tabKey)
                    return false;
                nameBox.grabKeyboardFocus();
                return nameBox.keyPressed (key);
            }

            void editorShown (juce::Label*, juce::TextEditor& editor) override
            {
                editor.addKeyListener (this);
            }

            void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
            void fileDoubleClicked (const juce::File&) override {}
            void browserRootChanged (const juce::File&) override {}

            void labelTextChanged (juce::Label* label) override
            {
                const auto file = resolveTypedPath (label->getText().trim().unquoted(), browser.getRoot());
                if (! file.existsAsFile() || browser.isSaveMode())
                    return;
                // After the folder box has moved to the file's folder.
                juce::MessageManager::callAsync ([safeDialog = dialog, this, file]
                {
                    if (safeDialog != nullptr)
                        open (file);
                });
            }

            void componentChildrenChanged (juce::Component&) override
            {
                followPathLabel();
            }

            void componentBeingDeleted (juce::Component& deleted) override
            {
                if (&deleted == pathBox)
                {
                    pathBox = nullptr;
                    return;
                }
                if (pathBox != nullptr)
                    pathBox->removeComponentListener (this);
                browser.removeListener (this);
                nameBox.removeKeyListener (this);
                if (pathLabel != nullptr)
                {
                    pathLabel->removeListener (this);
                    if (auto* editor = pathLabel->getCurrentTextEditor())
                        editor->removeKeyListener (this);
                }
                delete this;
            }

            juce::Component::SafePointer<juce::FileChooserDialogBox> dialog;
            juce::FileBrowserComponent& browser;
            juce::TextEditor& nameBox;
            juce::ComboBox* pathBox;
            juce::Component::SafePointer<juce::Label> pathLabel;
            int focusTries = 0;
        };
    }

    juce::File resolveTypedPath (const juce::String& text, const juce::File& folder)
    {
        if (text.isEmpty())
            return {};
        if (text == "~" || text.startsWith ("~/"))
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (text.substring (1).trimCharactersAtStart ("/"));
        if (juce::File::isAbsolutePath (text))
            return juce::File (text);
        return folder.getChildFile (text);
    }

    void acceptTypedPaths (juce::FileChooserDialogBox& dialog)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        static const juce::Identifier helped ("varnTypedPaths");
        if (dialog.getProperties().contains (helped))
            return;
        auto* browser = findChild<juce::FileBrowserComponent> (dialog, true);
        if (browser == nullptr)
            return;
        auto* nameBox = findChild<juce::TextEditor> (*browser, false);
        auto* pathBox = findChild<juce::ComboBox> (*browser, false);
        if (nameBox == nullptr)
            return;
        dialog.getProperties().set (helped, true);
        new TypedPathHelper (dialog, *browser, *nameBox, pathBox);
    }

    void widenChooserForPreview (int previewWidth)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        auto* browser = dialog != nullptr ? findChild<juce::FileBrowserComponent> (*dialog, true) : nullptr;
        if (browser == nullptr || browser->getPreviewComponent() == nullptr)
            return;

        // The preview takes about a third of the browser's width less its margins: widen, then
        // add what the preview still lacks.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const int lacking = previewWidth - browser->getPreviewComponent()->getWidth();
            const int extra = attempt == 0 ? 3 * previewWidth + 16 - browser->getWidth() : 3 * lacking;
            if (lacking <= 0 || extra <= 0)
                return;
            auto bounds = dialog->getBounds().withSizeKeepingCentre (dialog->getWidth() + extra, dialog->getHeight());
            if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (dialog->getScreenBounds()))
                bounds = bounds.constrainedWithin (display->userArea);
            dialog->setBounds (bounds);
        }
    }
}

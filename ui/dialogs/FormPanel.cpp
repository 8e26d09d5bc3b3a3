/*
 * Builds a modal form from rows added one at a time, each addition growing the panel to fit.
 * Return in a text field and the OK button both end in confirm(), which closes the window only
 * when onConfirm answers no error. labels and rows run in parallel, so the same index finds a
 * row's label and its field in resized(). launch() must come after the rows and handlers are set,
 * since it lays the form out and passes ownership to the window.
 */
#include "ui/dialogs/FormPanel.h"

#include "document/Localization.h"
#include "ui/dialogs/LaunchFitted.h"

namespace varn
{
    namespace
    {
        constexpr int rowHeight = 26, labelWidth = 110, fieldWidth = 190, margin = 14;
        // Turns null by itself when the form is deleted, so getFront() does not return a dangling
        // pointer.
        juce::Component::SafePointer<FormPanel> front;
    }

    FormPanel::FormPanel (const juce::String& formTitle) : title (formTitle)
    {
        okButton.setButtonText (tr ("OK"));
        cancelButton.setButtonText (tr ("Cancel"));
        deleteButton.setButtonText (tr ("Delete"));
        deleteButton.onClick = [this]
        {
            // A local copy keeps the action usable however long the form lasts once its window has
            // left the modal state.
            auto action = onDelete;
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
            if (action)
                action();
        };
        // Stays hidden until resized() finds an onDelete handler, which the caller can only assign
        // after construction.
        addChildComponent (deleteButton);
        okButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
        okButton.onClick = [this] { confirm(); };
        cancelButton.onClick = [this]
        {
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
        };
        errorLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff8a80));
        errorLabel.setFont (juce::Font (13.0f));
        addAndMakeVisible (errorLabel);
        addAndMakeVisible (okButton);
        addAndMakeVisible (cancelButton);
    }

    juce::TextEditor& FormPanel::addTextField (const juce::String& label, const juce::String& text)
    {
        auto* editor = new juce::TextEditor();
        editor->setText (text, false);
        editor->setSelectAllWhenFocused (true);
        // A focused editor handles Return itself, so the OK button's shortcut alone would not be
        // enough.
        editor->onReturnKey = [this] { confirm(); };
        editor->onTextChange = [this] { errorLabel.setText ({}, juce::dontSendNotification); };
        fields.add (editor);
        // rows owns the editor; fields keeps a plain pointer for lookup by text field index.
        rows.add (editor);
        labels.add (new juce::Label ({}, label + ":"))->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (labels.getLast());
        addAndMakeVisible (editor);
        // Two rows give 28 + 2 * 34 + 48 = 144 pixels in height; the 48 holds the error line (18)
        // and the button strip (30).
        setSize (margin * 2 + labelWidth + fieldWidth, margin * 2 + rows.size() * (rowHeight + 8) + 18 + 30);
        return *editor;
    }

    juce::ComboBox& FormPanel::addChoice (const juce::String& label, const juce::StringArray& items, int selectedIndex)
    {
        auto* box = new juce::ComboBox();
        // Ids start at 1 because a ComboBox takes 0 to mean that nothing is selected.
        box->addItemList (items, 1);
        box->setSelectedItemIndex (selectedIndex, juce::dontSendNotification);
        rows.add (box);
        labels.add (new juce::Label ({}, label + ":"))->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (labels.getLast());
        addAndMakeVisible (box);
        setSize (margin * 2 + labelWidth + fieldWidth, margin * 2 + rows.size() * (rowHeight + 8) + 18 + 30);
        return *box;
    }

    juce::ToggleButton& FormPanel::addToggle (const juce::String& text, bool state)
    {
        auto* toggle = new juce::ToggleButton (text);
        toggle->setToggleState (state, juce::dontSendNotification);
        rows.add (toggle);
        wideRows.add (toggle);
        // An empty label that is never shown keeps labels and rows at matching indices.
        labels.add (new juce::Label());
        addAndMakeVisible (toggle);
        setSize (margin * 2 + labelWidth + fieldWidth, margin * 2 + rows.size() * (rowHeight + 8) + 18 + 30);
        return *toggle;
    }

    bool FormPanel::confirm()
    {
        // With no onConfirm set the error is empty, so the form simply closes.
        const auto error = onConfirm ? onConfirm() : juce::String();
        errorLabel.setText (error, juce::dontSendNotification);
        if (error.isNotEmpty())
            return false;
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (1);
        return true;
    }

    void FormPanel::resized()
    {
        auto area = getLocalBounds().reduced (margin);
        for (int i = 0; i < rows.size(); ++i)
        {
            auto row = area.removeFromTop (rowHeight);
            // A wide row is indented by 55 pixels, leaving a toggle 245 of the 300 inside the
            // margins.
            if (wideRows.contains (rows[i]))
                row.removeFromLeft (labelWidth / 2);
            else
                labels[i]->setBounds (row.removeFromLeft (labelWidth).withTrimmedRight (6));
            rows[i]->setBounds (row);
            area.removeFromTop (8);
        }
        errorLabel.setBounds (area.removeFromTop (18));
        auto buttons = area.removeFromBottom (26);
        okButton.setBounds (buttons.removeFromRight (80));
        buttons.removeFromRight (8);
        cancelButton.setBounds (buttons.removeFromRight (80));
        deleteButton.setBounds (buttons.removeFromLeft (80));
        deleteButton.setVisible (onDelete != nullptr);
    }

    void FormPanel::paint (juce::Graphics& g)
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    void FormPanel::parentHierarchyChanged()
    {
        // Focus is given once at most, and not before the panel is showing, since a hidden
        // component can't take it.
        if (focused || fields.isEmpty() || ! isShowing())
            return;
        focused = true;
        // Out-of-range indices are clamped: with two fields, 5 picks the second and -1 the first.
        if (auto* field = fields[juce::jlimit (0, fields.size() - 1, focusField)])
            field->grabKeyboardFocus();
    }

    void FormPanel::launch (std::unique_ptr<FormPanel> form)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        front = form.get();
        form->resized();        // places the Delete button once onDelete is known
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = form->getTitle();
        options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.content.setOwned (form.release());
        launchFitted (options);
    }

    FormPanel* FormPanel::getFront()
    {
        return front.getComponent();
    }
}

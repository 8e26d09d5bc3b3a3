#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** The small modal forms of commands: rows of a label and a field, then OK and Cancel.
        OK asks `onConfirm`, which answers an error text (shown under the fields, the form
        staying open) or an empty text (the form closes). Escape and Cancel close it without
        a word. Message thread only. */
    class FormPanel : public juce::Component
    {
    public:
        explicit FormPanel (const juce::String& title);

        juce::TextEditor& addTextField (const juce::String& label, const juce::String& text);
        juce::ComboBox& addChoice (const juce::String& label, const juce::StringArray& items, int selectedIndex);
        /** A toggle over the whole row, after the fields. */
        juce::ToggleButton& addToggle (const juce::String& text, bool state);
        /** Gives the keyboard focus to the text field with that index when the form opens. */
        void setFocusField (int index)                  { focusField = index; }

        std::function<juce::String()> onConfirm;
        /** When set before the form shows, a Delete button at the left closes the form and calls it. */
        std::function<void()> onDelete;

        /** Shows the form in a modal window of its own, without waiting; it deletes itself. */
        static void launch (std::unique_ptr<FormPanel> form);
        /** The front form shown by launch, or null (for tests and pictures). */
        static FormPanel* getFront();

        const juce::String& getTitle() const noexcept   { return title; }
        juce::TextEditor* getTextField (int index)      { return fields[index]; }
        juce::Label& getErrorLabel() noexcept           { return errorLabel; }
        juce::Button& getDeleteButton() noexcept        { return deleteButton; }
        /** What OK does; true when the form closed. */
        bool confirm();

        void resized() override;
        void paint (juce::Graphics&) override;
        void parentHierarchyChanged() override;

    private:
        juce::String title;
        juce::OwnedArray<juce::Label> labels;
        juce::OwnedArray<juce::Component> rows;
        juce::Array<juce::TextEditor*> fields;
        juce::Label errorLabel;
        juce::TextButton okButton, cancelButton, deleteButton;
        juce::Array<juce::Component*> wideRows;
        int focusField = 0;
        bool focused = false;

        JUCE_DECLARE_NON_COPYABLE (FormPanel)
    };
}

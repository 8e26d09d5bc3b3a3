#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace varn
{
    class AppContext;
    class TimeUnitBox;

    /** The small modal forms: rows of a label and a text field (or a toggle over the row, or a
        narrow extra control such as the Units box), then OK, Cancel and, when asked for,
        Delete. OK closes the form only when `onOK` answers true; it shows its own error box
        otherwise, and the typed text stays. Return clicks OK; Escape and Ctrl+period click
        Cancel. Message thread only. */
    class FormComponent : public juce::Component
    {
    public:
        FormComponent();
        ~FormComponent() override;

        //==============================================================================
        /** Appends a row with a text field holding the text; returns the field. */
        juce::TextEditor& addField (const juce::String& label, const juce::String& text);
        /** Appends the "Units" row; its box rewrites the editors when the unit changes. */
        TimeUnitBox& addTimeUnits (AppContext& context, std::function<double()> sampleRate,
                                   const std::vector<juce::TextEditor*>& editors);
        /** Appends a row whose component lies 70 px from the left over the rest. */
        juce::Component& addWide (std::unique_ptr<juce::Component> component);
        /** Appends a row with the label and the component (at most 170 wide). */
        juce::Component& addExtra (const juce::String& label, std::unique_ptr<juce::Component> component);
        /** Wires the buttons (Delete only with onDelete) and fits the size to the rows. */
        void finish (std::function<bool()> onOK, std::function<void()> onDelete);

        void clickOK();
        void clickCancel();
        void clickDelete();

        int getNumRows() const noexcept                 { return (int) rows.size(); }
        /** The text field of that index, counting text fields only, or null. */
        juce::TextEditor* getField (int index) const;
        /** The title of the dialog window around the form; empty before it opens. */
        juce::String getTitle() const;
        juce::TextButton& getOKButton() noexcept        { return okButton; }
        juce::TextButton& getDeleteButton() noexcept    { return deleteButton; }

        /** The front form opened by launchForm, or null (for tests and pictures). */
        static FormComponent* getFront();

        void resized() override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;

    private:
        struct Row
        {
            std::unique_ptr<juce::Label> label;
            std::unique_ptr<juce::TextEditor> editor;
            std::unique_ptr<juce::Component> wide, extra;
        };

        Row& addRow (const juce::String& label);
        void close();

        std::vector<Row> rows;
        std::function<bool()> onOK;
        std::function<void()> onDelete;
        juce::TextButton okButton, cancelButton, deleteButton;

        JUCE_DECLARE_NON_COPYABLE (FormComponent)
    };

    /** Opens the form as a modal dialog under the title, its first field focused; returns at once. */
    void launchForm (std::unique_ptr<FormComponent> form, const juce::String& title);
}

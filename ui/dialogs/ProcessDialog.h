#pragma once

#include "processing/ProcessInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** The hooks through which a process dialog reaches its owner; every one may be empty. */
    struct ProcessPreview
    {
        /** Starts or restarts a preview with the values. */
        std::function<void (const juce::NamedValueSet&)> preview;
        std::function<void()> stop;
        /** Called on opening and on every change, with a function that shows a line in the dialog. */
        std::function<void (const juce::NamedValueSet&, std::function<void (const juce::String&)>)> live;
        /** Called once when the dialog goes, after stop when a preview still played. */
        std::function<void()> closed;

        /** A row with the label and a button that loads the suggestion into the fields. */
        juce::String suggestionLabel, suggestionButton;
        juce::NamedValueSet suggestion;
        /** Called on OK, before the OK handler, when the suggestion button was pressed. */
        std::function<void()> onSuggestionUsed;

        /** A row with the label and a button that calls action with the values and a function
            that puts new values into the dialog. */
        juce::String actionLabel, actionButton;
        std::function<void (const juce::NamedValueSet&, std::function<void (const juce::NamedValueSet&)>)> action;
    };

    /** The settings dialog of a process or a command form: a row per parameter (a slider with
        its unit, range and step, or a choice box; rows hidden by their condition), the
        presets, the hook rows, Preview, OK and Cancel. While Preview is on, a change previews
        again 120 ms after the last one. Message thread only. */
    class ProcessDialog : public juce::Component,
                          private juce::Timer
    {
    public:
        static constexpr int previewDelayMs = 120;

        ProcessDialog (const ProcessInfo& info, const juce::NamedValueSet& initial,
                       std::function<void (const juce::NamedValueSet&)> onOK, ProcessPreview hooks);
        ~ProcessDialog() override;

        juce::NamedValueSet getValues() const;
        /** Puts values into the fields (missing ones stay) as a change by the user. */
        void setValues (const juce::NamedValueSet& values);
        void setPreviewing (bool on);
        bool isPreviewing() const noexcept                  { return previewing; }
        void pressOK();
        void pressCancel();
        void pressSuggestion();
        void pressAction();
        const juce::String& getTitle() const noexcept       { return title; }
        juce::String getLiveText() const                    { return liveLabel.getText(); }
        /** The hook rows' button texts, empty when not shown. */
        juce::String getSuggestionText() const              { return suggestionButton.isVisible() ? suggestionButton.getButtonText() : juce::String(); }
        juce::String getActionText() const                  { return actionButton.isVisible() ? actionButton.getButtonText() : juce::String(); }
        /** The row component of a parameter (slider or combo box), or null. */
        juce::Component* getField (const juce::String& id) const;

        /** The front dialog, or null (for tests and pictures). */
        static ProcessDialog* getFront();

        /** The content height for the rows now shown: 36 px a line, 88 px for the margins and buttons. */
        int getFittedHeight() const;

        void resized() override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;

    private:
        struct Row
        {
            ParameterSpec spec;
            std::unique_ptr<juce::Label> label;
            std::unique_ptr<juce::Slider> slider;
            std::unique_ptr<juce::ComboBox> box;
            juce::Component* field() const { return slider != nullptr ? (juce::Component*) slider.get() : box.get(); }
        };

        void changed();
        void updateVisibility();
        void close (int result);
        void timerCallback() override;

        ProcessInfo info;
        juce::String title;
        std::function<void (const juce::NamedValueSet&)> onOK;
        ProcessPreview hooks;
        std::vector<Row> rows;
        juce::ComboBox presets;
        juce::Label presetsLabel, suggestionLabel, actionLabel, liveLabel;
        juce::TextButton suggestionButton, actionButton, okButton, cancelButton;
        juce::ToggleButton previewButton;
        bool previewing = false, suggestionUsed = false, finished = false, loading = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessDialog)
        JUCE_DECLARE_NON_COPYABLE (ProcessDialog)
    };

    /** Shows the dialog in a modal window without waiting; OK calls onOK with the values. */
    void showProcessDialog (const ProcessInfo& info, const juce::NamedValueSet& initial,
                            std::function<void (const juce::NamedValueSet&)> onOK, ProcessPreview hooks);
}

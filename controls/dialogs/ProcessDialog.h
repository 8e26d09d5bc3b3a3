#pragma once

#include "processing/ProcessInfo.h"
#include "controls/dialogs/CurveEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** What the caller of a process dialog lends it; every member may be empty. */
    struct ProcessPreview
    {
        /** Starts playing a preview with these values; called again with new values while previewing. */
        std::function<void (const juce::NamedValueSet&)> play;
        std::function<void()> stop;
        /** Computes the readout line for the values; the reply may come later. */
        std::function<void (const juce::NamedValueSet&, std::function<void (const juce::String&)>)> describe;
        /** Called once when the dialog goes, however it ends. */
        std::function<void()> closed;

        /** The set action: a row labelled setLabel whose button (setButton, shown when not
            empty) writes setValues into the fields. */
        juce::String setLabel, setButton;
        juce::NamedValueSet setValues;
        /** Called on OK, before the OK callback, when the set action was used. */
        std::function<void()> onSetAccepted;

        /** The ask action: a row labelled askLabel whose button (askButton, shown when not
            empty and ask is set) computes new values from the current ones. */
        juce::String askLabel, askButton;
        std::function<void (const juce::NamedValueSet&, std::function<void (const juce::NamedValueSet&)>)> ask;
    };

    /** The content of a process dialog, built from the process's description: a row per
        parameter (a slider, a choice or a curve; rows hidden by their condition), the presets,
        the set and ask actions, the readout, Preview, OK and Cancel. While previewing, a
        change plays again 120 ms after the last one. It never runs the process: OK hands the
        values to the caller. Message thread only. */
    class ProcessSettingsComponent : public juce::Component,
                                     private juce::Timer
    {
    public:
        static constexpr int previewDelayMs = 120;

        ProcessSettingsComponent (const ProcessInfo& info, const juce::NamedValueSet& params,
                                  std::function<void (const juce::NamedValueSet&)> onOK, ProcessPreview preview);
        ~ProcessSettingsComponent() override;

        //==============================================================================
        /** One value per parameter, shown or not: a number, a choice's index, a curve's text. */
        juce::NamedValueSet getParams() const;
        /** Writes the values into the rows they name (others stay), then shows what they make visible. */
        void applyValues (const juce::NamedValueSet& values);
        /** Sets every row's visibility for the current values and fits the size to them. */
        void updateShown();
        /** Asks for the readout of the current values. */
        void showLive();

        void setPreviewing (bool on);
        bool isPreviewing() const noexcept                  { return previewing; }
        void pressOK();
        void pressCancel();
        void pressSetAction();
        void pressAskAction();

        //==============================================================================
        const juce::String& getTitle() const noexcept       { return title; }
        juce::String getLiveText() const                    { return liveLabel.getText(); }
        /** The action buttons' texts, empty when not shown. */
        juce::String getSetActionText() const               { return setActionButton.isVisible() ? setActionButton.getButtonText() : juce::String(); }
        juce::String getAskActionText() const               { return askActionButton.isVisible() ? askActionButton.getButtonText() : juce::String(); }
        /** The editor of a parameter (slider, combo box or curve editor), or null. */
        juce::Component* getEditor (const juce::String& id) const;
        juce::ComboBox& getPresetsBox() noexcept            { return presetsBox; }

        /** The front dialog, or null (for tests and pictures). */
        static ProcessSettingsComponent* getFront();

        /** Fills the box with the choices; choices holding "/" go into folder sub-menus. */
        static void addChoices (juce::ComboBox& box, const juce::StringArray& choices);
        /** The width at which the box shows its longest choice whole. */
        static int getNeededChoiceWidth (juce::ComboBox& box);

        void resized() override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;

    private:
        struct Row
        {
            ParameterSpec spec;
            juce::Label label;
            std::unique_ptr<juce::Slider> slider;
            std::unique_ptr<juce::ComboBox> box;
            std::unique_ptr<CurveEditor> curve;
            juce::Component& editor() const;
        };

        /** A value box (the text field a slider opens) takes Return to set its value; the
            dialog then presses OK as Return does anywhere else in it. */
        struct ValueBoxReturn final : juce::FocusChangeListener, juce::KeyListener
        {
            explicit ValueBoxReturn (ProcessSettingsComponent& o);
            ~ValueBoxReturn() override;
            void globalFocusChanged (juce::Component* focused) override;
            bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
            ProcessSettingsComponent& owner;
        };

        void edited (bool choice);
        void restartPreview();
        void end();
        void timerCallback() override;

        juce::Label liveLabel;
        ProcessInfo info;
        std::function<void (const juce::NamedValueSet&)> onOK;
        ProcessPreview preview;
        juce::ToggleButton previewButton;
        bool previewing = false;
        juce::Label setActionLabel, askActionLabel;
        juce::TextButton setActionButton, askActionButton;
        bool setActionUsed = false;
        std::vector<std::unique_ptr<Row>> rows;
        juce::Label presetsLabel;
        juce::ComboBox presetsBox;
        juce::TextButton okButton, cancelButton;
        juce::String title;
        bool ended = false;
        ValueBoxReturn valueBoxReturn { *this };

        JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessSettingsComponent)
        JUCE_DECLARE_NON_COPYABLE (ProcessSettingsComponent)
    };

    /** Opens the process dialog, modal, and returns at once; OK calls onOK with the values. A
        key missing from params starts at its parameter's default. Message thread only. */
    void showProcessDialog (const ProcessInfo& info, const juce::NamedValueSet& params,
                            std::function<void (const juce::NamedValueSet&)> onOK, ProcessPreview preview);
}

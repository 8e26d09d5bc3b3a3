#pragma once

#include "controls/effects/EditorWidgets.h"

namespace varn
{
    /** One row of the generic editor: a parameter's name and a toggle, a choice or a slider with
        its value text. Follows the parameter from any thread through an asynchronous update and
        never writes back a value it was only shown. */
    class ParameterRow : public juce::Component,
                         private juce::AudioProcessorParameter::Listener,
                         public juce::AsyncUpdater
    {
    public:
        explicit ParameterRow (juce::AudioProcessorParameter& parameter);
        ~ParameterRow() override;

        void handleAsyncUpdate() override;
        void showValue();
        /** A typed value: a trailing unit dropped, "2.5k" read as 2500, then the parameter's own reading. */
        void applyText (const juce::String& text);
        void resized() override;

        juce::AudioProcessorParameter& parameter;
        juce::Label name, value;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::TextButton> toggle;
        std::unique_ptr<juce::ComboBox> choice;
        bool updating = false;

    private:
        void parameterValueChanged (int, float) override   { triggerAsyncUpdate(); }
        void parameterGestureChanged (int, bool) override {}
        void setValue (float normalised);
    };

    /** The editor of any processor without one of its own: a row per named parameter in a
        scrolling panel, and for a built-in effect its meters and level faders. */
    class GenericEditor : public juce::AudioProcessorEditor, public juce::Timer
    {
    public:
        explicit GenericEditor (juce::AudioProcessor& processor);
        ~GenericEditor() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void timerCallback() override;

        BuiltInPlugin* builtIn = nullptr;
        juce::String unavailable;   // shown instead of settings that would do nothing
        juce::Label title;
        juce::Viewport viewport;
        juce::Component content;
        juce::OwnedArray<ParameterRow> rows;
        Meter inputMeter, outputMeter;
        std::unique_ptr<Fader> inputFader, outputFader;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenericEditor)
    };

    /** A generic editor for any processor; also for hosted plug-ins whose own editor fails. */
    std::unique_ptr<juce::AudioProcessorEditor> createGenericEditor (juce::AudioProcessor& processor);
}

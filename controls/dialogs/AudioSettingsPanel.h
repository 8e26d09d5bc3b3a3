#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <vector>

namespace varn
{
    class AppContext;

    /** The "Audio Device" panel of the Playback & Audio tab: the class library's device
        selector (type, output device, rate, buffer size), the device and inputs the Record
        window records from, the output pair documents play on ("Main") and named outputs that
        tracks can play through. Every change goes straight to the context; the panel rebuilds
        whenever the device changes. Message thread only. */
    class AudioSettingsPanel : public juce::Component,
                               public juce::ChangeListener,
                               public juce::ComponentListener,
                               private juce::Timer
    {
    public:
        explicit AudioSettingsPanel (AppContext& context);
        ~AudioSettingsPanel() override;

        void rebuild();
        void rebuildRecordFrom();
        /** Writes output row j's name and channels into the layout. */
        void commit (int row);
        void addOutput();
        void removeOutput (int row);
        void chooseMain (int id);

        /** The selector's height down to its lowest visible control. */
        int getShownSelectorHeight() const;

        struct OutputRow
        {
            juce::TextEditor name;
            juce::ComboBox channels;
            juce::TextButton remove { "-" };
        };
        juce::ComboBox& getMainBox() noexcept                       { return mainPair; }
        juce::TextButton& getAddButton() noexcept                   { return addButton; }
        const std::vector<std::unique_ptr<OutputRow>>& getRows() const noexcept { return rows; }

        void resized() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
        void componentChildrenChanged (juce::Component&) override;

    private:
        /** The selector's Test button plays the tone through the transport, so that the meters
            and the signal displays show it; the selector makes the button anew with its page. */
        void takeOverTestButton();
        int getNumOutputs() const;
        /** Scans the chosen type again and opens its default output; true once a device is open. */
        bool lookAgain();
        void timerCallback() override;

        AppContext& context;
        juce::AudioDeviceSelectorComponent selector;
        juce::Label recordDeviceLabel, recordInputsLabel;
        juce::ComboBox recordDevice, recordInputs;
        juce::StringArray inputDeviceNames;
        struct InputEntry { int first, count; juce::String text; };
        std::vector<InputEntry> inputChoices;
        juce::Label outputsLabel, explanation;
        juce::TextEditor mainName;
        juce::ComboBox mainPair;
        juce::TextButton addButton;
        std::vector<std::unique_ptr<OutputRow>> rows;
        juce::String rescannedType;   // the type looked at again since it last had a device
        int looksLeft = 0;            // at that type, a second apart

        JUCE_DECLARE_WEAK_REFERENCEABLE (AudioSettingsPanel)
        JUCE_DECLARE_NON_COPYABLE (AudioSettingsPanel)
    };
}

#pragma once

#include "app/AppContext.h"
#include "ui/RecordingDestination.h"
#include "controls/ClockDisplay.h"
#include "controls/LevelMeter.h"
#include "controls/RecordingWaveform.h"
#include "controls/ShortcutForwarder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace varn
{
    class Workspace;

    /** The one Record window: chooses the input, shows levels, clock, status and the recording
        as it grows, monitors, drops markers (M), limits the length and chooses where the
        recording goes. The application's Recorder makes the recording; the window starts,
        pauses, stops and polls it, and hands each finished recording to its callback. Built
        once, hidden when closed; a recording running when it closes or is destroyed is
        stopped and handed over. Message thread only.
    */
    class RecordWindow : public juce::DocumentWindow
    {
    public:
        using Callback = std::function<void (std::shared_ptr<const Workspace>, const RecordingDestination&)>;

        RecordWindow (AppContext& context, Callback onRecorded);
        ~RecordWindow() override;

        /** Arms the inputs and brings the window up with the keyboard focus. */
        void show();
        /** show(), then starts a recording. */
        void startRecording();
        /** Stops and hands over a running recording, detaches the inserts, disarms, hides. */
        void closeButtonPressed() override;
        /** Ctrl+W closes the window; the program's other shortcuts work from here. */
        bool keyPressed (const juce::KeyPress& key) override;

        class Panel;
        Panel& getPanel() noexcept                  { return *panel; }

    private:
        void hide();

        AppContext& context;
        ShortcutForwarder shortcuts { context, true };
        std::unique_ptr<Panel> panel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordWindow)
    };

    //==============================================================================
    /** The window's content, 600 × 588; polls the recorder at 30 Hz for its whole life. */
    class RecordWindow::Panel : public juce::Component,
                                private juce::Timer
    {
    public:
        Panel (AppContext& context, Callback onRecorded);
        ~Panel() override;

        std::function<void()> onClose;

        void startRecording();
        void stopRecording();
        void dropMarker();
        void applyLimit();
        void applyOptions();
        void applyInputChoice();
        void refreshInputs();
        void refreshInputGain();
        void refreshBitDepths (int bits);
        void chooseFolder();
        /** The clock, status, input and disk lines, the button texts and enabling. */
        void update();

        /** Test seam: a folder as if chosen in the folder chooser. */
        void setFolder (const juce::File& folder);

        void timerCallback() override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;
        void paint (juce::Graphics&) override;

        //==============================================================================
        // The controls, reachable for tests.
        ClockDisplay clock;
        juce::Label statusLine, inputLine, diskLine;
        juce::Slider gainSlider;
        juce::Label gainLabel;
        LevelMeter meter1, meter2;
        juce::ComboBox inputBox;
        juce::TextButton recordButton, doneButton, settingsButton, chooseButton;
        juce::ToggleButton monitorToggle, monoToStereoToggle;
        juce::Slider monitorGainSlider;
        juce::Label destinationLabel, recordOntoLabel, folderLabel, fileTypeLabel;
        juce::ComboBox destinationBox, recordOntoBox, formatBox, bitDepthBox;
        RecordingWaveform waveform;
        juce::TextButton addMarkerButton;
        juce::Label limitLabel;
        juce::ComboBox limitBox;
        juce::ToggleButton throughPluginsToggle;

    private:
        void handOver (std::shared_ptr<const Workspace> workspace);
        bool isRecording() const;
        int getShownChannels() const;
        juce::File getTargetFolder() const;
        bool writesToFolder() const;
        double getLimitMinutes() const;
        juce::String getFormatName() const;

        AppContext& context;
        Callback onRecorded;

        std::vector<AppContext::InputChoice> choices;
        juce::String lastDeviceName;
        juce::BigInteger lastInputChannels;
        juce::StringArray formatNames;
        juce::File folder;
        std::unique_ptr<juce::FileChooser> folderChooser;
        juce::Rectangle<int> separator;
        bool appliedRecording = false;
        std::vector<juce::int64> markerPositions;
        juce::String flashMessage;
        juce::uint32 flashUntil = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
    };
}

#pragma once

#include "document/TimedCallback.h"
#include "controls/ClockDisplay.h"
#include "controls/CommandIconButton.h"
#include "controls/LevelMeter.h"
#include "controls/SpeedButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** The strip of playback controls under a main window's tabs, and the floating Transport
        palette's content: the clock, speed and pitch, six command buttons, the master volume
        and two output meters under a dB scale. Plays through the application's commands, sets
        the transport's output gain directly and feeds the meters from the transport's
        accumulators. Message thread only.
    */
    class TransportPanel : public juce::Component,
                           private juce::Timer,
                           private juce::ApplicationCommandManagerListener,
                           private juce::ChangeListener
    {
    public:
        /** Whether the transport's playback belongs to this panel's window; empty (the
            floating palette) means every playback does. */
        std::function<bool()> ownsPlayback;

        TransportPanel (AppContext& context, std::function<juce::String()> clockText);
        ~TransportPanel() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void timerCallback() override;
        /** Brings the clock, the speed, the volume, the buttons and the meters' settings up to
            date, and ticks while something sounds. Called at each change of the transport, the
            commands, the options, the time unit or a selection; ticking, the panel calls it
            itself. */
        void refresh();
        /** Whether the panel ticks: while something sounds and until the meters have settled. */
        bool isTicking() const                          { return isTimerRunning(); }
        /** One meter update: the transport's peaks and sums since the last, or zeros. */
        void pushMeters();

        /** "−∞ dB", "0.0 dB", "+0.1 dB", and its colour. */
        static juce::String volumeText (double db);
        static juce::Colour volumeColour (double db);
        /** The slider value of a linear gain: -60 dB at and below silence. */
        static double gainToDb (float gain);

        //==============================================================================
        // Parts, reachable for the owner's tests.
        CommandIconButton& getButton (int index)        { return *buttons[index]; }
        juce::Slider& getVolumeSlider() noexcept        { return volumeSlider; }
        LevelMeter& getLeftMeter() noexcept             { return leftMeter; }
        LevelMeter& getRightMeter() noexcept            { return rightMeter; }
        ClockDisplay& getClock() noexcept               { return clock; }
        SpeedButton& getSpeedButton() noexcept          { return speedButton; }
        juce::Rectangle<int> getVolumeTextArea() const  { return volumeTextArea; }
        /** Whether the meters tick: while something sounds and until they have settled. */
        bool isMetering() const                         { return meterTimer.isTimerRunning(); }

    private:
        // The front target changes with the window and document in front: the buttons follow
        // every change of the command states, as the toolbar's do.
        void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override    { refreshButtons(); refresh(); }
        void applicationCommandListChanged() override                                                     { refreshButtons(); refresh(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override                                   { refresh(); }
        void refreshButtons();
        void followActivity();

        AppContext& context;
        std::function<juce::String()> clockText;
        juce::OwnedArray<CommandIconButton> buttons;
        ClockDisplay clock;
        MasterVolumeLook volumeLook;
        juce::Slider volumeSlider;
        SpeedButton speedButton;
        juce::Rectangle<float> speakerArea;
        juce::Rectangle<int> volumeTextArea;
        LevelMeter leftMeter, rightMeter;
        TimedCallback meterTimer;
        float lastFloor = -96.0f;
        double lastActiveMs = 0.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportPanel)
    };
}

#pragma once

#include <functional>

#include "audio/SignalAnalyser.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class SignalTap;

    /** Live views of what is played, read from a `SignalTap` 30 times a second: levels, a
        spectrum, a scrolling spectrogram, an oscilloscope, an X-Y phase plot, a balance trace
        with the phase correlation and a level history, one at a time or six in a grid.
        Message thread only; the picture freezes after 3.5 s of silence. */
    class SignalDisplay : public juce::Component, private juce::Timer
    {
    public:
        enum View { allDisplays = 0, spectrograph, spectrogram, oscilloscope, phase, panPower, power, level };

        explicit SignalDisplay (const SignalTap& tap);

        static juce::StringArray getViewNames();
        void setView (int view);
        View getView() const noexcept { return view; }

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        float getMaximumPeak (int channel) const noexcept { return maxPeakDb[channel & 1]; }

        void timerCallback() override;

        /** Whether sound may come into the tap (something plays); empty means it always may.
            Without sound to come, a silent or hidden display stops ticking until `wake`. */
        std::function<bool()> soundMayCome;
        /** Ticks again, to watch for sound: at each change of what plays. */
        void wake();
        bool isTicking() const noexcept { return isTimerRunning(); }

        const SignalAnalyser& getAnalyser() const noexcept { return analyser; }

        /** The first sample and the length of the oscilloscope's 20 ms: the span ends at the
            latest rising zero crossing of the left channel that leaves room for it. */
        static std::pair<int, int> findScopeSpan (const std::vector<float>& left, double sampleRate);
        /** The spectrograph's frequency lines below half the rate. */
        static std::vector<double> getGridFrequencies (double sampleRate);

        float frequencyToX (double hz, juce::Rectangle<float> plot) const;
        double xToFrequency (float x, juce::Rectangle<float> plot) const;
        /** One point per pixel column, each the loudest bin that falls into the column. */
        std::vector<juce::Point<float>> spectrumPoints (const std::vector<float>& values, juce::Rectangle<float> plot) const;

    private:
        void paintView (juce::Graphics&, View, juce::Rectangle<float> area, bool compact);
        void paintSpectrograph (juce::Graphics&, juce::Rectangle<float> area, bool compact);
        void paintSpectrogram (juce::Graphics&, juce::Rectangle<float> area, bool compact);
        void paintOscilloscope (juce::Graphics&, juce::Rectangle<float> area, bool compact);
        void paintPhase (juce::Graphics&, juce::Rectangle<float> area, bool compact);
        void paintPanPower (juce::Graphics&, juce::Rectangle<float> area, bool compact);
        void paintPower (juce::Graphics&, juce::Rectangle<float> area, bool compact);
        void paintLevel (juce::Graphics&, juce::Rectangle<float> area, bool compact);

        const SignalTap& tap;
        SignalAnalyser analyser;
        View view = spectrograph;
        float maxPeakDb[2] { -96.0f, -96.0f };
        juce::Image spectrogramImage, phaseImage;
        std::vector<std::pair<int, int>> spectrogramRows;   // each image row's transform bins
        double spectrogramNewest = 0.0, spectrogramKey = 0.0; // the right column's time; rate and size drawn for
        bool silent = false;
        static constexpr int movingHz = 30, watchingHz = 4;
        void pace (bool moving);
        void rest();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalDisplay)
    };
}

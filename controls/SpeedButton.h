#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class Transport;

    /** Shows and sets the transport's playback speed and pitch, for slowing down or
        transposing a passage while learning it: the speed as a percentage over "Speed" or the
        pitch shift; a click pops up speeds with a submenu of pitches, an option-click
        (Shift, Ctrl or Alt held) returns to normal. Message thread only.
    */
    class SpeedButton : public juce::Button
    {
    public:
        explicit SpeedButton (Transport& transport);

        /** Told which choice was made ("speed: 75%", "pitch: -3"). */
        std::function<void (const juce::String&)> onUsed;

        /** "75%". */
        static juce::String speedText (double speed);
        /** "Pitch 0", "Pitch +7 (P5)", "Pitch −3 (m3)". */
        static juce::String pitchText (double semitones);
        /** "" for 0, "m2" … "P8" up to 12, "13 st" beyond. */
        static juce::String intervalName (int semitones);

        /** Repaints when the transport's speed or pitch moved from what was painted. */
        void refresh();
        bool showsCurrentValues() const;

        /** The menu a click shows now. */
        juce::PopupMenu buildMenu();

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void clicked() override;

    private:
        Transport& transport;
        double shownSpeed = 1.0, shownPitch = 0.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeedButton)
    };
}

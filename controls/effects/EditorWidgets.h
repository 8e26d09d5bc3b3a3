#pragma once

#include "effects/builtins/BuiltInPlugin.h"
#include "controls/effects/BubbleFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varn
{
    /** The small widgets and helpers that the built-in effects' editors share. Every one of them
        changes its effect only through the effect's parameters, inside change gestures, so a host
        sees one step per edit. Message thread only. */

    //==============================================================================
    /** A level meter: a bar from -60 dB up and a clip light that stays on until clicked. */
    class Meter : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        /** Shows a newly taken peak (linear): a rise at once, a fall of at most 1.5 dB per call;
            the clip light goes on above 1.0. Repaints. */
        void show (float peak);
        /** The levels at the bottom and the top of the meter, in dB (-60 and 0 unless set). A
            meter beside a level fader takes the fader's scale, so that its marks read true. */
        void setScale (double bottomDb, double topDb);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        float levelDb = -60.0f;
        bool clip = false;
        double scaleBottom = -60.0, scaleTop = 0.0;
    };

    //==============================================================================
    /** A vertical level fader bound to one level parameter (dB); double-click returns to 0 dB. */
    class Fader : public BubbleFader
    {
    public:
        Fader (BuiltInPlugin& plugin, const juce::String& parameterId, bool marksLeft);
        ~Fader() override;

    private:
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    //==============================================================================
    /** A rotary knob with its name above and its editable value below. */
    class Knob : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Knob (BuiltInPlugin& plugin, const juce::String& parameterId, const juce::String& labelText);
        ~Knob() override;

        /** The value text of a knob of this unit ("Hz", "dB", "ms", ":1", "%" or anything else). */
        static juce::String format (double value, const juce::String& unit);
        /** A typed text as a value: the number in it, times 1000 when it holds a "k". */
        static double parse (const juce::String& text);

        /** Also on the slider, which is what the mouse rests on. */
        void setTooltip (const juce::String& newTooltip) override;
        void resized() override;

        int labelTop = 0;
        juce::Label label;
        juce::Slider slider;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    //==============================================================================
    /** A combo box bound to a choice parameter, its choices as items (ids from 1). */
    class Choice : public juce::ComboBox
    {
    public:
        Choice (BuiltInPlugin& plugin, const juce::String& parameterId);
        ~Choice() override;

    private:
        std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;
    };

    //==============================================================================
    /** An icon button bound to a boolean parameter: `onIcon` while the state is on. */
    class PowerSwitch : public juce::Button
    {
    public:
        PowerSwitch (BuiltInPlugin& plugin, const juce::String& parameterId);
        ~PowerSwitch() override;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        std::unique_ptr<juce::Drawable> offIcon, onIcon;

    private:
        std::unique_ptr<juce::ButtonParameterAttachment> attachment;
    };

    //==============================================================================
    /** A toggling text button bound to one boolean parameter, lit in the accent colour. */
    class Switch : public juce::TextButton
    {
    public:
        Switch (BuiltInPlugin& plugin, const juce::String& parameterId, const juce::String& labelText);
        ~Switch() override;

    private:
        std::unique_ptr<juce::ButtonParameterAttachment> attachment;
    };

    //==============================================================================
    /** A tooltip that shows only while the mouse rests, and for five seconds at most. */
    class BriefTooltip : public juce::SettableTooltipClient
    {
    public:
        juce::String getTooltip() override;

    private:
        juce::Point<int> lastPosition;
        juce::uint32 arrivedAt = 0;
    };

    //==============================================================================
    /** Holds change gestures open on the named parameters that exist, for its lifetime. */
    class Gesture
    {
    public:
        Gesture (BuiltInPlugin& plugin, juce::StringArray ids);
        ~Gesture();

    private:
        BuiltInPlugin& plugin;
        juce::StringArray ids;

        JUCE_DECLARE_NON_COPYABLE (Gesture)
    };

    //==============================================================================
    /** The plot rectangle of a frequency graph, 20 Hz to 20 kHz on a logarithmic axis. */
    struct FrequencyAxis
    {
        float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;

        float xOf (double hz) const;
        /** The frequency at x, the position clamped to the plot. */
        double frequencyAt (float x) const;
        float right() const noexcept    { return left + width; }
        float bottom() const noexcept   { return top + height; }

        /** Lines and labels at 20, 50, 100 … 20000 Hz. */
        void drawGrid (juce::Graphics&) const;
    };

    /** "440 Hz", "1 kHz", "2.5 kHz", "12.3 kHz". */
    juce::String formatHz (double hz);

    /** The id of a per-band parameter by band index from 0: band (2, "Gain") is "b3Gain". */
    juce::String band (int index, const char* suffix);

    /** The closed region between two curves drawn left to right: along one, back along the other. */
    juce::Path regionBetween (const juce::Path& forward, const juce::Path& back);
    /** A curve drawn left to right, closed down to the level `bottom` below its ends. */
    juce::Path closedDownTo (const juce::Path& curve, float bottom);

    /** The parameter of an effect by id, null when there is none. */
    juce::RangedAudioParameter* findParameter (BuiltInPlugin& plugin, const juce::String& id);

    /** The level in dB shown for a peak: -60 dB at most below. */
    float peakToDb (float peak);
    /** A display value that rises at once and falls at most `fall` per tick. */
    inline float follow (float shown, float next, float fall)   { return std::max (next, shown - fall); }
}

#pragma once

#include "app/look/WaveformTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>

namespace varn
{
    class AppContext;

    /** Applies the saved waveform theme ("waveformTheme", default "Varn") with the saved
        selection shading ("selectionShading", default 0.5); at start-up. */
    void loadWaveformColors (AppContext& context);

    /** Applies the theme and shading and repaints every window at once. */
    void showWaveformTheme (const WaveformTheme& theme, float shading);

    /** A square of one colour that opens a picker when clicked. */
    class Swatch : public juce::Button
    {
    public:
        Swatch() : Button ("Colour") {}
        juce::Colour colour;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** The colour selector of a swatch's call-out: every change goes to the callback, opaque. */
    class Picker : public juce::ColourSelector,
                   public juce::ChangeListener
    {
    public:
        Picker (juce::Colour initial, std::function<void (juce::Colour)> onPick);
        ~Picker() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    private:
        std::function<void (juce::Colour)> onPick;
    };

    /** The waveform colours: a theme, its six colours (a pick makes the theme "Custom") and how
        strongly selections are shaded; saved under "waveformTheme" and "selectionShading". */
    class WaveformColorsComponent : public juce::Component
    {
    public:
        explicit WaveformColorsComponent (AppContext& context);
        void update();
        void changed();
        void pick (int row);
        void resized() override;

        const WaveformTheme& getTheme() const noexcept  { return theme; }
        juce::ComboBox& getThemeBox() noexcept           { return themeBox; }
        juce::Slider& getShading() noexcept              { return shading; }
        /** What a picker at the row does with its colour. */
        void picked (int row, juce::Colour colour);

    private:
        AppContext& context;
        WaveformTheme theme;
        juce::Label themeLabel, selectionLabel;
        juce::ComboBox themeBox;
        juce::Slider shading;
        struct Row { juce::Label label; Swatch swatch; };
        std::array<Row, 6> rows;

        JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformColorsComponent)
    };

    /** The content colours: each section kind's and the silences', how silences show, and
        their lengths; kept in the option "contentColours". */
    class ContentColorsComponent : public juce::Component,
                                   public juce::ChangeListener
    {
    public:
        explicit ContentColorsComponent (AppContext& context);
        ~ContentColorsComponent() override;
        void update();
        void pick (int row);
        void picked (int row, juce::Colour colour);
        void resized() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }

        juce::TextButton& getResetButton() noexcept     { return reset; }

    private:
        AppContext& context;
        struct Row { juce::Label label; Swatch swatch; };
        std::array<Row, 9> rows;
        juce::Label silencesLabel;
        juce::ComboBox silences;
        juce::ToggleButton lengths;
        juce::TextButton reset;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ContentColorsComponent)
    };

    /** The two columns of the Colors section. */
    class ColorsComponent : public juce::Component
    {
    public:
        explicit ColorsComponent (AppContext& context);
        void resized() override;

        WaveformColorsComponent waveform;
        ContentColorsComponent content;

    private:
        juce::Label waveformHeader, contentHeader;
    };
}

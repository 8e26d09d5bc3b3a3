/*
 * Keeps the colour themes of the time-line views, turns them to and from one line of text, and
 * spreads a chosen theme over the shared Colours entries. A theme carries six colours reached by
 * index; the dividers, dimmed waveform, selection and playhead are worked out from its background
 * and waveform when it is applied. The first built-in theme fills the gaps: fromString falls back
 * to it, and a theme with its background and waveform gets a fixed palette.
 */
#include "app/look/WaveformTheme.h"

#include "app/look/ColourText.h"
#include "app/look/Colours.h"

#include <cmath>

namespace varn
{
    namespace
    {
        const juce::Colour paleBox { 0xFFE8EEF5 };

        WaveformTheme builtIn (const char* name, juce::uint32 background, juce::uint32 waveform, juce::uint32 markers,
                               juce::uint32 regions, juce::uint32 loops)
        {
            WaveformTheme theme { name, juce::Colour (background), juce::Colour (waveform), juce::Colour (markers),
                                  juce::Colour (regions), juce::Colour (loops), {} };
            theme.overviewBox = WaveformTheme::getDefaultOverviewBox (theme.background, theme.waveform);
            return theme;
        }

        // The derived colours of the default theme, kept exact rather than computed, so that
        // applying it leaves the start palette unchanged.
        struct ExactPalette
        {
            juce::Colour laneDivider, centreLine, waveformDim, overviewBg, selection, insertion, playhead, playheadDark;
        };

        // Initialised by position, so the values must stay in the order of the fields above. The
        // selection has an alpha of 0x40, 64 of 255 or about 0.25, which shadeSelection then
        // scales.
        const ExactPalette varnExact { juce::Colour (0xFF2A3550), juce::Colour (0xFF4F6FC4), juce::Colour (0xFF1F3FA8),
                                       juce::Colour (0xFF0B1430), juce::Colour (0x40C8D8FF), juce::Colour (0xFFE8EEF5),
                                       juce::Colour (0xFF00E676), juce::Colour (0xFF00994D) };
    }

    const std::vector<WaveformTheme>& WaveformTheme::getThemes()
    {
        // Built on the first call and kept for the whole run, so references to its entries stay
        // valid. The default must stay first, since callers take front().
        static const std::vector<WaveformTheme> themes {
            builtIn ("Varn", 0xFF000000, 0xFF5F8CFF, 0xFFFFC94A, 0xFF8FB0FF, 0xFF7DDC6C),
            builtIn ("Graphite", 0xFF17181B, 0xFFB8BEC8, 0xFFF2C94C, 0xFF6AA7FF, 0xFF6FCF97),
            builtIn ("Fairlight", 0xFF0F1214, 0xFF2FD39A, 0xFFFFB84D, 0xFF6EA8FF, 0xFFE77BD8),
            builtIn ("Amber", 0xFF14110D, 0xFFFFA53D, 0xFFFFF0A8, 0xFF7FB2FF, 0xFF7DDC6C),
            builtIn ("Cyan", 0xFF0B1316, 0xFF3FD0E6, 0xFFFFC94A, 0xFFB49CFF, 0xFF7DDC6C),
            builtIn ("Violet", 0xFF110F18, 0xFF9D86FF, 0xFFFFCC4D, 0xFF4FC3F7, 0xFF5FD39A),
            builtIn ("Rose", 0xFF150F12, 0xFFFF6F91, 0xFFFFD166, 0xFF7FB2FF, 0xFF6FCF97),
            builtIn ("High Contrast", 0xFF000000, 0xFFFFFFFF, 0xFFFFD400, 0xFF00B7FF, 0xFF00E676),
            builtIn ("Daylight", 0xFFEEF0F3, 0xFF2C5BD4, 0xFFB86E00, 0xFF7B4FD6, 0xFF1E8A4A),
        };
        return themes;
    }

    juce::String WaveformTheme::getPickedName (int index)
    {
        static const char* const names[] = { "Background", "Waveform", "Markers", "Regions", "Loops", "Overview Box" };
        return names[juce::jlimit (0, 5, index)];
    }

    juce::Colour& WaveformTheme::getPicked (int index)
    {
        // Returns a reference into this theme, so fromString can write through it. The cases
        // follow the order of the names above and of the colours in the text form; changing that
        // order changes the meaning of text written earlier.
        switch (index)
        {
            case 1: return waveform;
            case 2: return markers;
            case 3: return regions;
            case 4: return loops;
            case 5: return overviewBox;
            default: return background;
        }
    }

    juce::Colour WaveformTheme::getDefaultOverviewBox (juce::Colour background, juce::Colour waveform)
    {
        return background.getPerceivedBrightness() > 0.5f ? waveform : paleBox;
    }

    juce::String WaveformTheme::toString() const
    {
        // Under any other name the colours are not written, so edited colours survive only in a
        // theme named "Custom".
        if (name != "Custom")
            return name;

        auto copy = *this;
        juce::String text = "Custom";
        for (int i = 0; i < 6; ++i)
            text << ' ' << ColourText::write (copy.getPicked (i));
        return text;
    }

    WaveformTheme WaveformTheme::fromString (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto tokens = ColourText::split (trimmed);

        // Five colours are enough: text without an overview box is accepted and the box derived
        // below.
        if (tokens.size() >= 6 && tokens[0] == "Custom")
        {
            auto theme = getThemes().front();
            theme.name = "Custom";

            bool boxRead = false;
            for (int i = 1; i <= 6 && i < tokens.size(); ++i)
            {
                if (const auto colour = ColourText::read (tokens[i]))
                {
                    // Token 1 is colour 0. A token that can't be read leaves the default theme's
                    // colour in place.
                    theme.getPicked (i - 1) = *colour;
                    boxRead = boxRead || i == 6;
                }
            }

            // Done after the loop, since it needs the final background and waveform: a white
            // background with no box given makes the box the waveform colour.
            if (! boxRead)
                theme.overviewBox = getDefaultOverviewBox (theme.background, theme.waveform);
            return theme;
        }

        // The whole trimmed text is compared, not the first token, because "High Contrast" holds a
        // space. Case counts, so "graphite" gives the default.
        for (const auto& theme : getThemes())
            if (theme.name == trimmed)
                return theme;

        return getThemes().front();
    }

    //==============================================================================
    juce::Colour shadeSelection (juce::Colour selection, float shading)
    {
        if (shading == 0.5f)
            return selection;

        // The factor doubles for each quarter step of shading: 0 gives 0.25, 0.75 gives 2 and 1
        // gives 4. The default selection's alpha of about 0.25 would reach 1 at full shading and
        // is held at 0.85.
        const float factor = shading < 0.0f ? 0.25f : std::pow (2.0f, 4.0f * (std::min (shading, 1.0f) - 0.5f));
        return selection.withAlpha (juce::jlimit (0.03f, 0.85f, factor * selection.getFloatAlpha()));
    }

    void applyWaveformTheme (const WaveformTheme& theme, float shading)
    {
        Colours::background = theme.background;
        Colours::waveform = theme.waveform;
        Colours::marker = theme.markers;
        Colours::region = theme.regions;
        Colours::loop = theme.loops;
        Colours::overviewBox = theme.overviewBox;

        const auto& standard = WaveformTheme::getThemes().front();
        juce::Colour selection;

        // Decided by colour, not by name, since the derived colours depend on these two alone: a
        // "Custom" theme that changes just the markers still gets the exact palette.
        if (theme.background == standard.background && theme.waveform == standard.waveform)
        {
            Colours::laneDivider = varnExact.laneDivider;
            Colours::centreLine = varnExact.centreLine;
            Colours::waveformDim = varnExact.waveformDim;
            Colours::overviewBg = varnExact.overviewBg;
            Colours::insertion = varnExact.insertion;
            Colours::playhead = varnExact.playhead;
            Colours::playheadDark = varnExact.playheadDark;
            selection = varnExact.selection;
        }
        else
        {
            const bool bright = theme.background.getPerceivedBrightness() > 0.5f;
            Colours::laneDivider = theme.background.interpolatedWith (theme.waveform, bright ? 0.22f : 0.3f);
            Colours::centreLine = theme.waveform.interpolatedWith (theme.background, 0.25f);
            Colours::waveformDim = theme.waveform.interpolatedWith (theme.background, 0.6f);
            Colours::overviewBg = theme.background.interpolatedWith (theme.waveform, bright ? 0.06f : 0.1f);

            if (bright)
            {
                selection = theme.waveform.withAlpha (0.2f);
                Colours::insertion = juce::Colour (0xFF1A1C20);
                Colours::playhead = juce::Colour (0xFF00A152);
                Colours::playheadDark = juce::Colour (0xFF006B38);
            }
            else
            {
                selection = juce::Colours::white.interpolatedWith (theme.waveform, 0.25f).withAlpha (0.25f);
                Colours::insertion = paleBox;
                Colours::playhead = juce::Colour (0xFF00E676);
                Colours::playheadDark = juce::Colour (0xFF00994D);
            }
        }

        Colours::selection = shadeSelection (selection, shading);
    }
}

/*
 * Turns one content analysis into label and value text, and draws those pairs as rows under the
 * section's title. setAnalysis() does the formatting once and keeps only strings, so paint() and
 * getPreferredHeight() work from the row list and not from the analysis. The stale flag passed
 * with it fades the values, or picks the message when there are no rows. The refresh button runs
 * separately: setBusy() starts and stops a timer whose ticks turn the icon, and a click is handed
 * on to the owning inspector.
 */
#include "views/inspector/AnalysisSection.h"

#include "document/Localization.h"

namespace varn
{
    namespace
    {
        // Levels under this show as a dash. The test in level() is strict, so exactly -120 still
        // prints as "-120.0 dB".
        constexpr float silentDb = -120.0f;
        constexpr int rowHeight = 18;

        juce::String level (float db)
        {
            return db < silentDb ? juce::String ("-") : juce::String (db, 1) + " dB";
        }

        // Expects a share from 0 to 1: 0.426 becomes "43%".
        juce::String percent (float share)
        {
            return juce::String (juce::roundToInt (share * 100.0f)) + "%";
        }
    }

    Inspector::AnalysisSection::AnalysisSection (Inspector& o)
        : Section ("Analysis"), reanalyzeButton (tr ("Re-Analyze")), owner (o)
    {
        title = tr ("Analysis");
        reanalyzeButton.setTooltip (tr ("Re-Analyze: the content and problems now, and a song's tempo and sections again"));
        // A click must not pull the keyboard focus away from where the user is working.
        reanalyzeButton.setWantsKeyboardFocus (false);
        reanalyzeButton.setMouseClickGrabsKeyboardFocus (false);
        reanalyzeButton.onClick = [this]
        {
            if (owner.onReanalyze)
                owner.onReanalyze();
        };
        addAndMakeVisible (reanalyzeButton);
    }

    // The analysis is read only during this call; the rows hold finished text, so the pointer need
    // not stay valid afterwards.
    void Inspector::AnalysisSection::setAnalysis (const ContentAnalysis* analysis, bool isStale)
    {
        stale = isStale;
        rows.clear();

        if (analysis != nullptr && ! analysis->frames.empty())
        {
            const auto& a = *analysis;

            juce::StringArray content;
            const std::pair<float, const char*> shares[] = { { a.speechFraction, "{0} speech" }, { a.musicFraction, "{0} music" },
                                                              { a.noiseFraction, "{0} noise" }, { a.silenceFraction, "{0} silence" } };
            // Shares under half a percent are left out, so a share of 0.004 adds no "0%" entry.
            for (auto [share, text] : shares)
                if (share >= 0.005f)
                    content.add (tr (text, percent (share)));
            rows.emplace_back (tr ("Content"), content.joinIntoString (", "));

            if (a.voice != ContentAnalysis::none)
                rows.emplace_back (tr ("Voice"), tr (a.voice == ContentAnalysis::lower ? "Lower, {0} Hz ({1}-{2})" : "Higher, {0} Hz ({1}-{2})",
                                                     juce::roundToInt (a.pitchMedian), juce::roundToInt (a.pitchLow),
                                                     juce::roundToInt (a.pitchHigh)));

            rows.emplace_back (tr ("Loudness"), a.integratedLufs < silentDb
                                                    ? juce::String ("-")
                                                    : tr ("{0} LUFS (loudest {1})", juce::String (a.integratedLufs, 1),
                                                          juce::String (a.maxShortTermLufs, 1)));
            rows.emplace_back (tr ("Peak"), level (a.peakDb));
            rows.emplace_back ("RMS", level (a.rmsDb));
            // Unlike the peak, a missing speech level drops its row instead of showing a dash.
            if (a.speechLevelDb > silentDb)
                rows.emplace_back (tr ("Speaking"), level (a.speechLevelDb));
            rows.emplace_back (tr ("Noise floor"), level (a.noiseFloorDb));
            if (a.humFrequency > 0.0f)
                rows.emplace_back (tr ("Hum"), tr ("{0} Hz, {1} dB over its surroundings", juce::roundToInt (a.humFrequency),
                                                   juce::roundToInt (a.humLevelDb)));
            if (a.clipCount > 0)
                rows.emplace_back (tr ("Clipping"), trCount (a.clipCount, "{0} place", "{0} places"));
            // The size is tested without its sign, but the text keeps the sign: -0.0125 shows as
            // "-1.25%".
            if (std::abs (a.dcOffset) > 0.001f)
                rows.emplace_back (tr ("DC offset"), juce::String (a.dcOffset * 100.0f, 2) + "%");
        }
        repaint();
    }

    void Inspector::AnalysisSection::setBusy (bool busy)
    {
        // The running timer is the busy flag, so repeated calls with the same value neither
        // restart it nor reset the angle.
        if (busy == isTimerRunning())
            return;
        if (busy)
        {
            startTimerHz (30);
            return;
        }
        stopTimer();
        reanalyzeButton.angle = 0.0f;
        reanalyzeButton.repaint();
    }

    void Inspector::AnalysisSection::timerCallback()
    {
        // A thirtieth of a turn per tick makes one turn a second at 30 Hz. The remainder keeps the
        // angle below a full turn however long the work lasts.
        reanalyzeButton.angle = std::fmod (reanalyzeButton.angle + juce::MathConstants<float>::twoPi / 30.0f,
                                           juce::MathConstants<float>::twoPi);
        reanalyzeButton.repaint();
    }

    int Inspector::AnalysisSection::getPreferredHeight() const
    {
        // 30 px above the first row and 6 below the last. An empty list still gets one row for its
        // message; five rows need 36 + 5 * 18 = 126 px.
        return 36 + rowHeight * std::max ((int) rows.size(), 1);
    }

    void Inspector::AnalysisSection::resized()
    {
        // The button follows the measured width of the translated title, so it shifts with the
        // language.
        const auto titleWidth = juce::Font (13.0f, juce::Font::bold).getStringWidthFloat (tr ("Analysis"));
        reanalyzeButton.setBounds (juce::roundToInt (titleWidth) + 28, 4, 16, 16);
    }

    void Inspector::AnalysisSection::paint (juce::Graphics& g)
    {
        Section::paint (g);

        g.setFont (juce::Font (12.0f));
        const auto width = std::max (getWidth() - 20, 0);
        const auto available = std::max (getHeight() - 36, 0);

        if (rows.empty())
        {
            g.setColour (labelColour);
            g.drawText (stale ? tr ("Analysing...") : tr ("No analysis yet"),
                        juce::Rectangle<int> (10, 30, width, std::min (available, rowHeight)), juce::Justification::centredLeft, true);
            return;
        }

        const auto labelWidth = std::min (width, 74);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto top = 30 + rowHeight * (int) i;
            // The last row that fits only partly is cut to the space left. At a height of 100,
            // rows end at 94: the fourth row starts at 84 and gets 10 px, and the fifth ends the
            // loop.
            const auto height = std::min (rowHeight, 30 + available - top);
            if (height <= 0)
                break;
            g.setColour (labelColour);
            g.drawText (rows[i].first, juce::Rectangle<int> (10, top, labelWidth, height), juce::Justification::centredRight, true);
            g.setColour (textColour.withAlpha (stale ? 0.5f : 1.0f));
            // Long values are squeezed to 80% of their width at most, on a single line.
            g.drawFittedText (rows[i].second, juce::Rectangle<int> (10 + labelWidth + 6, top, std::max (0, width - labelWidth - 6), height),
                              juce::Justification::centredLeft, 1, 0.8f);
        }
    }
}

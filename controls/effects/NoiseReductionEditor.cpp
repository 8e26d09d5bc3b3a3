/*
 * Shows live input and output levels over frequency beside the learned noise, and lets the user
 * learn that noise from a selection. Each refresh() pulls spectra from the effect's engine, eases
 * them into the graph's display vectors and repaints; paint() then turns those vectors into paths,
 * so it needs both to have the same length. The learned profile takes a separate route: paint()
 * and showProfile() ask the plug-in for it each time, and nothing here keeps a copy. Learning
 * writes through the effect, after which showProfile() updates the message and the graph together.
 */
#include "controls/effects/NoiseReductionEditor.h"

#include "app/look/VarnLookAndFeel.h"

namespace varn
{
    namespace
    {
        const juce::Colour takenColour { 0xffe8a33d };

        // A processor that has not been prepared reports a rate of 0. That would put every bin at
        // 0 Hz and leave the curves empty, so 48000 stands in until a real rate is known.
        double rateOf (const juce::AudioProcessor& processor)
        {
            const double rate = processor.getSampleRate();
            return rate > 0.0 ? rate : 48000.0;
        }
    }

    NoiseReductionEditor::Graph::Graph (NoiseReductionPlugin& p)
        : plugin (p)
    {
    }

    // The margins come off the component's size, but the third value never falls below 24 and the
    // fourth stops at 0, so a tiny component still gives no negative extent.
    FrequencyAxis NoiseReductionEditor::Graph::getAxis() const
    {
        return { 10.0f, 10.0f, 24.0f + (float) std::max (getWidth() - 68, 0), (float) std::max (getHeight() - 28, 0) };
    }

    // Runs from -10 dB at the top to -130 dB at the bottom and pins levels outside that to the
    // nearer edge. For example, -70 dB gives (70 - 10) / 120, halfway down.
    float NoiseReductionEditor::Graph::levelToY (float db) const
    {
        const auto axis = getAxis();
        return axis.top + axis.height * (juce::jlimit (10.0f, 130.0f, -db) - 10.0f) / 120.0f;
    }

    // Takes the index as a bin number, bins being sampleRate / 1024 apart, and leaves out those
    // outside 20 Hz to 20 kHz. At 48000 Hz the spacing is 46.875 Hz, so bins 1 to 426 are drawn,
    // the last at 19968.75 Hz. Fewer than two values, or none in range, give an empty path, which
    // callers must expect.
    juce::Path NoiseReductionEditor::Graph::curve (const std::vector<float>& values, const FrequencyAxis& axis, double sampleRate) const
    {
        juce::Path path;
        bool started = false;
        const int n = (int) values.size();
        if (n < 2)
            return path;
        for (int k = 1; k < n; ++k)
        {
            const double hz = k * sampleRate / 1024.0;
            if (hz < 20.0 || hz > 20000.0)
                continue;
            const juce::Point<float> point (axis.xOf (hz), levelToY (values[(size_t) k]));
            // exchange hands back the old flag while setting it, so the first bin in range opens
            // the path, whichever bin that is, and later ones extend it.
            if (std::exchange (started, true))
                path.lineTo (point);
            else
                path.startNewSubPath (point);
        }
        return path;
    }

    void NoiseReductionEditor::Graph::paint (juce::Graphics& g)
    {
        const auto axis = getAxis();
        const double rate = rateOf (plugin);

        g.setColour (VarnLookAndFeel::field);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        g.setFont (VarnLookAndFeel::font (10.5f));

        for (const double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
        {
            const float x = std::trunc (axis.xOf (hz));
            g.setColour (VarnLookAndFeel::outline.withAlpha (0.7f));
            g.drawLine (x, axis.top, x, axis.bottom());
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (formatHz (hz), juce::Rectangle<float> (x + 3.0f, axis.bottom() - 14.0f, 60.0f, 12.0f),
                        juce::Justification::centredLeft, false);
        }
        // These levels lie inside the range levelToY() can show, so no grid line is pinned to an
        // edge.
        for (int db = -120; db <= -20; db += 20)
        {
            const float y = levelToY ((float) db);
            g.setColour (VarnLookAndFeel::outline.withAlpha (0.5f));
            g.drawLine (axis.left, y, axis.right(), y);
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (juce::String (db), juce::Rectangle<float> (2.0f, y - 6.0f, 32.0f, 12.0f), juce::Justification::centredRight, false);
        }

        if (! inputDisplay.empty())
        {
            // Both curves go through the same axis and rate, so equal-sized vectors give points at
            // matching x positions and the region between them is the level difference bin by bin.
            const auto in = curve (inputDisplay, axis, rate), out = curve (outputDisplay, axis, rate);
            if (! in.isEmpty())
            {
                g.setColour (VarnLookAndFeel::text.withAlpha (0.1f));
                g.fillPath (closedDownTo (in, axis.bottom()));
                g.setColour (takenColour.withAlpha (0.35f));
                g.fillPath (regionBetween (in, out));

                g.setColour (VarnLookAndFeel::text.withAlpha (0.35f));
                g.strokePath (in, juce::PathStrokeType (1.0f));
                g.setColour (VarnLookAndFeel::accent);
                g.strokePath (out, juce::PathStrokeType (1.5f));
            }
        }

        // The threshold line is rebuilt at each paint from the current parameter, so turning the
        // knob moves it without learning again. Just the first set of levels in the profile is
        // drawn.
        const auto profile = plugin.getProfile();
        if (! profile.levels.empty())
        {
            const float threshold = plugin.get ("threshold");
            std::vector<float> line;
            for (const float level : profile.levels.front())
                line.push_back (threshold + BroadbandNoiseReduction::toFullScale (level));
            juce::Path dashed;
            const float dashes[] = { 4.0f, 3.0f };
            juce::PathStrokeType (1.2f).createDashedStroke (dashed, curve (line, axis, rate), dashes, 2);
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            g.fillPath (dashed);
        }
        else if (inputDisplay.empty())
        {
            g.setColour (VarnLookAndFeel::dim);
            g.setFont (VarnLookAndFeel::font (13.0f));
            g.drawText (TRANS ("No noise learned yet"), getLocalBounds(), juce::Justification::centred, false);
        }

        g.setFont (VarnLookAndFeel::font (11.0f));
        // The 300 is the sum of the entry widths below: 50 each for the two short names and 100
        // each for the two long ones. Adding or renaming an entry means changing it too.
        float x = axis.right() - 300.0f;
        const struct { const char* text; juce::Colour colour; } entries[] = {
            { "In", VarnLookAndFeel::text.withAlpha (0.45f) },
            { "Out", VarnLookAndFeel::accent },
            { "Taken away", takenColour },
            { "Noise threshold", juce::Colours::white.withAlpha (0.8f) },
        };
        for (const auto& entry : entries)
        {
            // The length tested is that of the untranslated text, so the column widths stay the
            // same in every language.
            const float width = std::min (juce::String (entry.text).length() < 4 ? 50.0f : 100.0f, std::max (0.0f, axis.right() - x));
            g.setColour (entry.colour);
            g.fillRect (x, axis.top + 9.5f, 10.0f, 3.0f);
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (TRANS (entry.text), juce::Rectangle<float> (x + 14.0f, axis.top + 4.0f, std::max (0.0f, width - 14.0f), 14.0f),
                        juce::Justification::centredLeft, true);
            x += width;
        }
    }

    //==============================================================================
    NoiseReductionEditor::NoiseReductionEditor (NoiseReductionPlugin& plugin)
        : BuiltInEditor (plugin), effect (plugin), graph (plugin),
          preserveAttacks (plugin, "preserveAttacks", TRANS ("Preserve Attacks")),
          noiseOnly (plugin, "noiseOnly", TRANS ("Noise Only"))
    {
        learnButton.setButtonText (TRANS ("Learn Noise from Selection"));
        learnButton.setColour (juce::TextButton::buttonColourId, VarnLookAndFeel::accent);
        learnButton.setTooltip (TRANS ("Select some of the noise alone (a pause, the room tone before it starts), then Learn"));
        learnButton.onClick = [this] { learn(); };
        addAndMakeVisible (learnButton);

        message.setFont (VarnLookAndFeel::font (12.5f));
        message.setColour (juce::Label::textColourId, VarnLookAndFeel::dim);
        addAndMakeVisible (message);
        addAndMakeVisible (graph);

        const std::pair<const char*, const char*> names[] = {
            { "reduction", "Reduction" }, { "threshold", "Threshold" }, { "attack", "Attack" }, { "release", "Release" },
        };
        for (const auto& [id, name] : names)
            addAndMakeVisible (knobs.add (new Knob (plugin, id, TRANS (name))));

        preserveAttacks.setTooltip (TRANS ("Lets sudden onsets (drum hits, consonants) through at once, unreduced"));
        noiseOnly.setTooltip (TRANS ("Plays only what's being taken away: if you hear the voice or instrument in it, take Reduction or Threshold down"));
        addAndMakeVisible (preserveAttacks);
        addAndMakeVisible (noiseOnly);

        showProfile();
        // Setting the size calls resized(), which places the knobs by walking the list, so this
        // comes after they have been added.
        setSize (844, 500);
    }

    // Also runs whenever the settings change, so a failure message from learn() lasts until the
    // next such change or successful learn.
    void NoiseReductionEditor::showProfile()
    {
        const auto profile = effect.getProfile();
        if (profile.levels.empty())
            message.setText (TRANS ("Select some of the noise alone, then Learn."), juce::dontSendNotification);
        else
            message.setText (juce::String (TRANS ("Learned from {0} seconds of noise.")).replace ("{0}", juce::String (profile.seconds, 1)),
                             juce::dontSendNotification);
        graph.repaint();
    }

    void NoiseReductionEditor::learn()
    {
        juce::String error;
        if (effect.learnFromSelection (error))
            showProfile();
        else
            // Without a way to reach the selection the effect gives no reason; say what to do.
            message.setText (error.isNotEmpty() ? error : TRANS ("Open a document and select some of the noise alone, then Learn."),
                             juce::dontSendNotification);
    }

    // When the engine has no spectrum to give, the display vectors keep their values and the graph
    // is still repainted.
    void NoiseReductionEditor::refresh()
    {
        if (effect.getEngine().getSpectra (input, output) && ! input.empty())
        {
            const size_t n = input.size();
            // A different bin count makes the old display values meaningless, so both vectors
            // restart at the floor with the new size.
            if (graph.inputDisplay.size() != n)
            {
                graph.inputDisplay.assign (n, Graph::bottomDb);
                graph.outputDisplay.assign (n, Graph::bottomDb);
            }
            // A spectrum identical to the last one is taken to mean that no new audio came
            // through. The floor then becomes the target for both curves, so they sink instead of
            // freezing. The comparison must come before lastInput is overwritten, or it would
            // always be true.
            const bool stale = graph.lastInput == input;
            graph.lastInput = input;
            for (size_t k = 0; k < n; ++k)
            {
                const float in = stale ? Graph::bottomDb : input[k];
                // The output may hold fewer bins than the input; the ones it lacks count as silent
                // rather than being read past the end.
                const float out = stale || k >= output.size() ? Graph::bottomDb : output[k];
                graph.inputDisplay[k] = follow (graph.inputDisplay[k], in, 1.5f);
                graph.outputDisplay[k] = follow (graph.outputDisplay[k], out, 1.5f);
            }
        }
        graph.repaint();
    }

    // Height is given out in order: button row, gap, knob row, and the graph gets what remains.
    // With 400 of content height the knob row starts at 300 and the graph runs from 40 to 290, 250
    // high. At 150 or less the graph has no height left.
    void NoiseReductionEditor::resized()
    {
        const auto content = layOutFrame();
        const int cx = content.getX(), cy = content.getY(), cw = content.getWidth(), ch = content.getHeight();

        const int t = std::min (ch, 30);
        const int buttonWidth = std::min (cw, 230);
        learnButton.setBounds (cx, cy, buttonWidth, t);
        // The gap gives way before the message does, so its width cannot go negative: with a
        // content width of 235 the gap is 5 and the message 0 wide.
        const int messageX = cx + buttonWidth + std::min (cw - buttonWidth, 12);
        message.setBounds (messageX, cy, cx + cw - messageX, t);

        int rest = ch - t;
        const int gap = std::min (rest, 10);
        rest -= gap;
        const int k = std::min (rest, 100);
        const int rowTop = cy + ch - k;
        const int graphTop = cy + t + gap;
        graph.setBounds (cx, graphTop, cw, std::max (0, rowTop - 10 - graphTop));

        const int switchColumn = std::min (cw, 160);
        // The switches keep their width of 160 even in a narrower area, where they stick out
        // equally on both sides: a content width of 100 puts them 30 left of its edge.
        const int switchX = cw < 160 ? cx + (cw - 160) / 2 : cx + cw - 160;
        // The pair is 64 high, two switches of 28 with 8 between, and is centred on the knob row:
        // 18 down when the row is 100.
        preserveAttacks.setBounds (switchX, rowTop + (k - 64) / 2, 160, 28);
        noiseOnly.setBounds (switchX, rowTop + (k - 64) / 2 + 36, 160, 28);

        int x = cx;
        const int right = cx + cw - switchColumn;
        for (auto* knob : knobs)
        {
            // Knobs take 92 each from the left until they reach the switch column, and later ones
            // shrink to nothing. A content width of 400 leaves 240, shared as 92, 92, 56 and 0.
            const int width = std::min (std::max (0, right - x), 92);
            knob->setBounds (x, rowTop, width, k);
            x += width;
        }
    }
}

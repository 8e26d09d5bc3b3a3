/*
 * Runs two views over one effect, with the controls of both built once and then shown or hidden.
 * showView() switches between them, and graph.isVisible() is the flag that layout, painting and
 * refreshing consult to know which view is up. Settings are read from and written to the effect,
 * while refresh() pulls measured levels and spectra from its engine, passes them through follow()
 * and leaves the results in the graph or the meter to be drawn.
 */
#include "controls/effects/HumAndRumbleEditor.h"

#include "app/look/VarnLookAndFeel.h"

namespace varn
{
    namespace
    {
        // An ID not matched here gets the text for the amount. Harmonics and rumble have a knob in
        // both views and share one tip.
        juce::String tooltipOf (const juce::String& id)
        {
            if (id == "frequency")
                return TRANS ("The hum's frequency: 50 or 60 Hz for mains hum (a little off, for a tape played at the wrong speed)");
            if (id == "harmonics")
                return TRANS ("How many of the hum's harmonics are removed: 1 for a pure hum, more for a buzz");
            if (id == "q")
                return TRANS ("Higher fits the hum over longer, touching the music less; lower follows a hum that wavers");
            if (id == "tilt")
                return TRANS ("Takes the higher harmonics down less than the first, which can leave music at those pitches more alone");
            if (id == "rumble")
                return TRANS ("Takes out rumble (turntable, traffic, handling noise): everything below this. Off at the bottom.");
            return TRANS ("How far the hum is taken down");
        }
    }

    HumAndRumbleEditor::HumAndRumbleEditor (HumAndRumblePlugin& plugin)
        : BuiltInEditor (plugin), effect (plugin), graph (plugin), meter (plugin)
    {
        const auto setUp = [this] (juce::TextButton& button, const juce::String& text)
        {
            button.setButtonText (text);
            button.setColour (juce::TextButton::buttonOnColourId, VarnLookAndFeel::accent);
            addAndMakeVisible (button);
        };
        setUp (mains50, "50 Hz");
        setUp (mains60, "60 Hz");
        setUp (easy, TRANS ("Easy"));
        setUp (advanced, TRANS ("Advanced"));
        mains50.setTooltip (juce::String (TRANS ("The mains hum: {0} Hz (Europe, Asia, Africa, Australia)")).replace ("{0}", "50"));
        mains60.setTooltip (juce::String (TRANS ("The mains hum: {0} Hz (the Americas, parts of Japan)")).replace ("{0}", "60"));
        mains50.onClick = [this] { setMains (50.0f); };
        mains60.onClick = [this] { setMains (60.0f); };
        easy.setConnectedEdges (juce::Button::ConnectedOnRight);
        advanced.setConnectedEdges (juce::Button::ConnectedOnLeft);
        easy.onClick = [this] { showView (false); };
        advanced.onClick = [this] { showView (true); };

        // Added hidden; showView() decides which of the two appears.
        addChildComponent (graph);
        addChildComponent (meter);

        const std::pair<const char*, const char*> advancedNames[] = {
            { "frequency", "Frequency" }, { "harmonics", "Harmonics" }, { "q", "Q" }, { "tilt", "Harmonic Tilt" }, { "rumble", "Rumble" },
        };
        for (const auto& [id, name] : advancedNames)
        {
            auto* knob = advancedKnobs.add (new Knob (plugin, id, TRANS (name)));
            knob->setTooltip (tooltipOf (id));
            addChildComponent (*knob);
        }
        // The order here is the order on screen, and resized() holds one x offset per entry, so a
        // knob added to this table needs an offset there.
        const std::pair<const char*, const char*> easyNames[] = { { "amount", "Amount" }, { "harmonics", "Harmonics" }, { "rumble", "Rumble" } };
        for (const auto& [id, name] : easyNames)
        {
            auto* knob = easyKnobs.add (new Knob (plugin, id, TRANS (name)));
            knob->setTooltip (tooltipOf (id));
            addChildComponent (*knob);
        }

        // Has to follow the creation of the knobs, because it sets the size and so runs resized()
        // over them.
        showView (plugin.isAdvanced());
        settingsChanged();
    }

    void HumAndRumbleEditor::setMains (float hz)
    {
        // Lives to the end of the function, so the change falls inside it. The buttons aren't lit
        // here; settingsChanged() does that from the stored frequency.
        Gesture edit (effect, { "frequency" });
        effect.set ("frequency", hz);
    }

    void HumAndRumbleEditor::showView (bool showAdvanced)
    {
        effect.setAdvanced (showAdvanced);
        easy.setToggleState (! showAdvanced, juce::dontSendNotification);
        advanced.setToggleState (showAdvanced, juce::dontSendNotification);
        // Must come before setSize(), since resized() lays out whichever view this flag names.
        graph.setVisible (showAdvanced);
        for (auto* knob : advancedKnobs)
            knob->setVisible (showAdvanced);
        meter.setVisible (! showAdvanced);
        for (auto* knob : easyKnobs)
            knob->setVisible (! showAdvanced);

        if (showAdvanced)
            setSize (780, 620);
        else
            setSize (650, 340);
        // setSize() doesn't call resized() when the size stays the same, and the controls just
        // shown would then be left without a layout.
        resized();
        repaint();
    }

    void HumAndRumbleEditor::settingsChanged()
    {
        const float frequency = effect.get ("frequency");
        // Close matches light a button, exact equality isn't needed: 50.004 counts as 50 Hz, while
        // 50.01 lights neither.
        mains50.setToggleState (std::abs (frequency - 50.0f) < 0.005f, juce::dontSendNotification);
        mains60.setToggleState (std::abs (frequency - 60.0f) < 0.005f, juce::dontSendNotification);
        graph.repaint();
    }

    void HumAndRumbleEditor::refresh()
    {
        const auto& engine = effect.engine;
        if (! graph.isVisible())
        {
            // Harmonics are summed as powers, not as decibels: two at -40 dB make 2 * 10^-4, about
            // -37 dB, and with 20 dB taken off both the output is about -57 dB. Levels at or below
            // -100 are left out. If none remain, -100 stands for no hum, which also avoids the
            // logarithm of zero.
            double inPower = 0.0, outPower = 0.0;
            bool any = false;
            for (int i = 0; i < HumRemoval::maxHarmonics; ++i)
            {
                const float h = engine.harmonicLevelsDb[(size_t) i].load(), r = engine.harmonicReductionsDb[(size_t) i].load();
                if (h > -100.0f)
                {
                    any = true;
                    inPower += std::pow (10.0, h / 10.0);
                    outPower += std::pow (10.0, (h - r) / 10.0);
                }
            }
            const float in = any ? (float) (10.0 * std::log10 (inPower)) : -100.0f;
            const float out = any ? (float) (10.0 * std::log10 (outPower)) : -100.0f;
            const float newIn = follow (meter.in, in, 1.0f), newOut = follow (meter.out, out, 1.0f);
            // A meter whose values have stopped changing isn't repainted.
            if (newIn != meter.in || newOut != meter.out)
            {
                meter.in = newIn;
                meter.out = newOut;
                meter.repaint();
            }
            return;
        }

        bool moved = false;
        for (size_t i = 0; i < (size_t) HumRemoval::maxHarmonics; ++i)
        {
            const float h = follow (graph.heard[i], engine.harmonicLevelsDb[i].load(), 1.0f);
            const float r = follow (graph.reduction[i], engine.harmonicReductionsDb[i].load(), 1.0f);
            moved = moved || std::abs (h - graph.heard[i]) > 0.05f || std::abs (r - graph.reduction[i]) > 0.05f;
            graph.heard[i] = h;
            graph.reduction[i] = r;
        }

        const bool got = engine.getSpectra (input, output, graph.binHz);
        // Both displays take the input's length, so one index serves them and input[k] below; the
        // output spectrum may be shorter and is checked separately. When there is no spectrum,
        // both curves are given the floor as their target.
        if (got && input.size() != graph.inputDisplay.size())
        {
            graph.inputDisplay.assign (input.size(), HumGraph::floorDb);
            graph.outputDisplay.assign (input.size(), HumGraph::floorDb);
        }
        for (size_t k = 0; k < graph.inputDisplay.size(); ++k)
        {
            graph.inputDisplay[k] = follow (graph.inputDisplay[k], got ? input[k] : HumGraph::floorDb, 1.5f);
            graph.outputDisplay[k] = follow (graph.outputDisplay[k], got && k < output.size() ? output[k] : HumGraph::floorDb, 1.5f);
        }
        // Once a spectrum has been shown this repaints at each refresh; before that, a bar has to
        // move by more than 0.05 dB.
        if (! graph.inputDisplay.empty() || moved)
            graph.repaint();
    }

    void HumAndRumbleEditor::resized()
    {
        const auto content = layOutFrame();
        const int cx = content.getX(), cy = content.getY(), cw = content.getWidth(), ch = content.getHeight();

        // Two 90-pixel halves sit at the right of the header. The header is then cut off at their
        // left edge and the title held to what remains, so it can't run under them.
        const int segmented = std::min (headerArea.getWidth(), 180);
        const int segmentedX = headerArea.getRight() - segmented;
        easy.setBounds (segmentedX, headerArea.getY(), std::min (segmented, 90), headerArea.getHeight());
        advanced.setBounds (easy.getRight(), headerArea.getY(), segmented - easy.getWidth(), headerArea.getHeight());
        headerArea.setRight (segmentedX);
        title.setSize (std::min (title.getWidth(), headerArea.getWidth()), title.getHeight());

        const int r = std::min (ch, 28);
        mains50.setBounds (cx, cy, std::min (cw, 70), r);
        const int gap = std::min (cx + cw - mains50.getRight(), 6);
        mains60.setBounds (mains50.getRight() + gap, cy, std::min (cx + cw - mains50.getRight() - gap, 70), r);
        legendArea = juce::Rectangle<int>::leftTopRightBottom (std::min (mains60.getRight() + 12, cx + cw), cy, cx + cw, cy + r);

        const int belowGap = std::min (ch - r, 12);
        const int top = cy + r + belowGap;
        const int v = ch - r - belowGap;

        if (graph.isVisible())
        {
            // The knobs have first claim on the height, up to 100 pixels; the graph gets the rest
            // less a gap of 14. Across, a 550-pixel row makes five slots of 110, each holding a
            // 92-pixel knob with 9 on either side.
            const int E = std::min (v, 100);
            const int above = v - E;
            graph.setBounds (cx, top, cw, above - std::min (above, 14));
            const int rowWidth = std::min (cw, 550);
            const int rowX = cx + (cw - rowWidth) / 2;
            const int slot = rowWidth / 5;
            for (int i = 0; i < advancedKnobs.size(); ++i)
                advancedKnobs[i]->setBounds (rowX + i * slot + 9, top + v - E, std::max (0, slot - 18), E);
        }
        else
        {
            meter.setBounds (cx, top, cw, std::min (v, 96));
            const int rest = v - meter.getHeight();
            const int knobsTop = meter.getBottom() + std::min (rest, 16);
            const int left = cy + ch - knobsTop;
            // These knobs stay 120 tall even when less is left, and the shortfall is split: with
            // 100 left they move up 10 pixels and pass the bottom by 10.
            const int y = knobsTop - (left < 120 ? (120 - left) / 2 : 0);
            const int x0 = cx + (cw - 330) / 2 + 9;
            const int offsets[] = { 0, 119, 229 };
            for (int i = 0; i < easyKnobs.size(); ++i)
                easyKnobs[i]->setBounds (x0 + offsets[i], y, 92, 120);
        }
    }

    void HumAndRumbleEditor::paint (juce::Graphics& g)
    {
        BuiltInEditor::paint (g);
        // The key below explains the graph's colours, so the Easy view does without it.
        if (! graph.isVisible())
            return;

        g.setFont (VarnLookAndFeel::font (11.0f));
        const struct { const char* text; juce::Colour colour; } entries[] = {
            { "In", VarnLookAndFeel::text.withAlpha (0.45f) },
            { "Out", VarnLookAndFeel::accent },
            { "Taken away", HumGraph::takenColour },
            { "Hum heard", HumGraph::humColour },
        };
        // 284 is the sum of the entry widths in the loop, 46 + 46 + 96 + 96, and sets the key
        // flush right, so a new entry changes it. Widths go by the untranslated text and stay the
        // same in translation.
        float x = (float) legendArea.getRight() - 284.0f;
        const float boxY = (float) legendArea.getCentreY() - 7.0f;
        for (const auto& entry : entries)
        {
            const float width = juce::String (entry.text).length() < 4 ? 46.0f : 96.0f;
            g.setColour (entry.colour);
            g.fillRect (x, boxY + 5.5f, 10.0f, 3.0f);
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (TRANS (entry.text), juce::Rectangle<float> (x + 14.0f, boxY, width - 14.0f, 14.0f), juce::Justification::centredLeft, true);
            x += width;
        }
    }
}

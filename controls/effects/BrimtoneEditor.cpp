/*
 * Builds the EQ window from the graph and one Column of controls per band, and keeps the two in
 * step. The selection lives in graph.selectedBand: a press in a column writes it there, while a
 * press on a graph point comes back through onBandSelected. paint() highlights the matching
 * columnAreas entry, which resized() fills. Values are read back through eq.getSettings(), and
 * settingsChanged() refreshes what depends on them.
 */
#include "controls/effects/BrimtoneEditor.h"

#include "app/look/Icons.h"
#include "app/look/VarnLookAndFeel.h"

namespace varn
{
    // The parameter is called index because one named band would hide the band() function used to
    // name the parameters.
    BrimtoneEditor::Column::Column (BrimtonePlugin& plugin, int index)
        : shape (plugin, band (index, "Shape")),
          frequency (plugin, band (index, "Freq"), TRANS ("Freq")),
          gain (plugin, band (index, "Gain"), TRANS ("Gain")),
          q (plugin, band (index, "Q"), "Q"),
          power (plugin, band (index, "Bypass"))
    {
        setText (juce::String (index + 1), juce::dontSendNotification);
        setJustificationType (juce::Justification::centred);
        setFont (VarnLookAndFeel::font (12.0f, "SemiBold"));
        setColour (juce::Label::textColourId, BrimtoneGraph::bandColour (index));
        // The number lets presses fall through to the editor, whose mouseDown() then selects the
        // band.
        setInterceptsMouseClicks (false, false);

        // Each label is raised without taking keyboard focus and passes presses on, so it doesn't
        // block a drag on the knob beneath.
        for (auto* knob : { &frequency, &gain, &q })
        {
            knob->labelTop = 4;
            knob->label.setInterceptsMouseClicks (false, false);
            knob->label.toFront (false);
        }

        // The switch drives Bypass, so its toggle state is the reverse of the band being on: off
        // shows the accent icon, on shows the grey one.
        power.offIcon = Icons::get ("power", VarnLookAndFeel::accent);
        power.onIcon = Icons::get ("power", juce::Colour (0xff6d7178));
        power.setClickingTogglesState (true);
        power.setWantsKeyboardFocus (false);
        power.setTooltip (juce::String (TRANS ("Band {0}: lit while it's on (click to bypass it)")).replace ("{0}", juce::String (index + 1)));
    }

    BrimtoneEditor::BrimtoneEditor (BrimtonePlugin& plugin)
        : BuiltInEditor (plugin), eq (plugin), graph (plugin)
    {
        addAndMakeVisible (graph);
        for (int i = 0; i < Brimtone::numBands; ++i)
        {
            auto& column = columns[(size_t) i];
            column = std::make_unique<Column> (plugin, i);
            addAndMakeVisible (*column);
            for (juce::Component* control : { (juce::Component*) &column->shape, (juce::Component*) &column->frequency,
                                              (juce::Component*) &column->gain, (juce::Component*) &column->q,
                                              (juce::Component*) &column->power })
            {
                addAndMakeVisible (*control);
                // A press on a control goes to that control, so the editor listens in, nested
                // children included, to select the band as well. The destructor has to undo this.
                control->addMouseListener (this, true);
            }
            column->shape.onChange = [this, i]
            {
                // A shape whose Q range leaves the band's Q out takes the shape's own default.
                const auto settings = eq.getSettings();
                // The shape is read back from the settings, so the new choice must be in them
                // before this callback runs.
                const auto shape = settings.bands[(size_t) i].shape;
                const auto [lowest, highest] = Brimtone::getQRange (shape);
                const double q = settings.bands[(size_t) i].q;
                if (q < lowest || q > highest)
                {
                    Gesture edit (eq, { band (i, "Q") });
                    eq.set (band (i, "Q"), (float) Brimtone::getDefaultQ (shape));
                }
            };
        }
        // The highlight behind a column is painted by the editor, so a selection made in the graph
        // has to repaint more than the graph.
        graph.onBandSelected = [this] (int) { repaint(); };
        // setSize() calls resized() at once, and that dereferences each columns entry, so it has
        // to come after the loop.
        setSize (984, 610);
    }

    BrimtoneEditor::~BrimtoneEditor()
    {
        for (auto& column : columns)
            for (juce::Component* control : { (juce::Component*) &column->shape, (juce::Component*) &column->frequency,
                                              (juce::Component*) &column->gain, (juce::Component*) &column->q,
                                              (juce::Component*) &column->power })
                control->removeMouseListener (this);
    }

    void BrimtoneEditor::settingsChanged()
    {
        graph.repaint();
        const auto settings = eq.getSettings();
        for (int i = 0; i < Brimtone::numBands; ++i)
        {
            auto& column = *columns[(size_t) i];
            // The power switch is left out of the list below and keeps its full strength.
            const float alpha = settings.bands[(size_t) i].bypass ? 0.4f : 1.0f;
            for (juce::Component* c : { (juce::Component*) &column, (juce::Component*) &column.shape,
                                        (juce::Component*) &column.frequency, (juce::Component*) &column.gain,
                                        (juce::Component*) &column.q })
                c->setAlpha (alpha);
        }
        repaint();
    }

    void BrimtoneEditor::resized()
    {
        const auto area = layOutFrame();
        const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

        // The graph and its 8 pixel top gap take up to 280, a gap of up to 12 follows, and the
        // columns get the rest. With h = 500 the graph is 272 high and rh is 208.
        const int b = std::min (h, 280);
        graph.setBounds (x, y + 8, w, std::max (0, b - 8));

        const int sy = y + b + std::min (h - b, 12);
        const int rh = h - b - std::min (h - b, 12);
        int sx = x;
        for (int i = 0; i < Brimtone::numBands; ++i)
        {
            // w / 6 rounds down, so up to 5 pixels can stay free at the right.
            const int cw = std::min (x + w - sx, w / 6);
            auto& column = *columns[(size_t) i];
            columnAreas[(size_t) i] = { sx + 3, sy, std::max (0, cw - 6), std::max (0, rh) };
            const int iw = cw - 6 > 12 ? cw - 18 : 0;
            int t = rh >= 13 ? rh - 12 : 0;

            int cy = sy + 6;
            // Hands out height from the top, returning the start and the height granted. Once t
            // runs out it grants 0, so a short window shrinks the lower rows to nothing.
            const auto take = [&] (int wanted) { const int got = std::min (t, wanted); t -= got; const int at = cy; cy += got; return std::pair { at, got }; };

            const auto [numberY, numberH] = take (18);
            column.setBounds (sx + 9, numberY, iw, numberH);
            take (4);
            const auto [shapeY, shapeH] = take (24);
            column.shape.setBounds (sx + 9, shapeY, iw, shapeH);
            take (6);
            // The switch takes nothing from t: it shares the upper row with the centred frequency
            // knob. With cw = 160, iw is 142, the switch ends at sx + 29 and the knob starts at sx
            // + 47.
            column.power.setBounds (sx + 9, cy, 20, 20);

            const int r = t;
            const int kw = std::max (0, iw / 2 - 6);
            column.frequency.setBounds (sx + 12 + (iw - iw / 2) / 2, cy, kw, r / 2);
            // Taking r - r / 2 keeps the odd pixel: 151 gives rows of 75 and 76.
            column.gain.setBounds (sx + 12, cy + r / 2, kw, r - r / 2);
            column.q.setBounds (sx + 12 + iw / 2, cy + r / 2, std::max (0, std::max (cw - 6, 12) - iw / 2 - 18), r - r / 2);

            sx += cw;
        }
    }

    void BrimtoneEditor::paint (juce::Graphics& g)
    {
        BuiltInEditor::paint (g);
        // selectedBand is a public field, so it is limited before it indexes an array.
        const int selected = juce::jlimit (0, Brimtone::numBands - 1, graph.selectedBand);
        const auto area = columnAreas[(size_t) selected].toFloat();
        g.setColour (VarnLookAndFeel::panel);
        g.fillRoundedRectangle (area, 6.0f);

        auto colour = BrimtoneGraph::bandColour (selected);
        if (eq.getSettings().bands[(size_t) selected].bypass)
            colour = colour.withMultipliedAlpha (0.4f);
        g.setColour (colour);
        g.fillRoundedRectangle (area.getX() + 6.0f, area.getY(), std::max (area.getWidth() - 12.0f, 0.0f), 3.0f, 1.5f);
    }

    void BrimtoneEditor::mouseDown (const juce::MouseEvent& e)
    {
        // The event may come from a control and be relative to it, so it is converted before the
        // test against columnAreas.
        const auto position = e.getEventRelativeTo (this).getPosition();
        for (int i = 0; i < Brimtone::numBands; ++i)
            if (columnAreas[(size_t) i].contains (position))
            {
                // Written directly, without onBandSelected, so both repaints are made here.
                graph.selectedBand = i;
                graph.repaint();
                repaint();
            }
    }
}

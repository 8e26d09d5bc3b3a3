/*
 * Builds and lays out the compressor's editor and keeps both graphs and the highlighted column on
 * the same band. The selection is held twice, in bandGraph.selected and transferCurve.shownBand,
 * and changes by two routes: a press in a column goes through mouseDown to selectBand, while one
 * in the band graph comes back through onBandSelected. resized works out the area of each column,
 * which mouseDown then hit-tests and paint fills for the selected band.
 */
#include "controls/effects/KelvaneEditor.h"

#include "app/look/VarnLookAndFeel.h"

namespace varn
{
    // The label shows just the band's name. The knobs and switches it owns become children of the
    // editor instead, so hiding the label when there is one band leaves them in view. Clicks pass
    // through the label so that a press on the name still reaches the editor and selects the band.
    KelvaneEditor::Column::Column (KelvanePlugin& plugin, int index)
        : bypass (plugin, band (index, "Bypass"), TRANS ("Bypass"))
    {
        setText (kelvaneBandName (index), juce::dontSendNotification);
        setFont (VarnLookAndFeel::font (12.0f, "SemiBold"));
        setJustificationType (juce::Justification::centred);
        setInterceptsMouseClicks (false, false);
        setVisible (plugin.numBands > 1);

        // Pairs a parameter suffix, which band() joins to the index, with the text to translate.
        // The order is also the screen order: with several bands the first four fill the upper
        // row. The row sum in resized has the count of seven written in, so it must change along
        // with this list.
        const std::pair<const char*, const char*> knobNames[] = {
            { "Threshold", "Threshold" }, { "Ratio", "Ratio" }, { "MaxComp", "Max Comp" }, { "Gain", "Gain" },
            { "Attack", "Attack" },       { "Release", "Release" }, { "Knee", "Knee" },
        };
        for (const auto& [suffix, name] : knobNames)
            knobs.add (new Knob (plugin, band (index, suffix), TRANS (name)));

        // Stays null with one band, so check the pointer or the band count before using it.
        if (plugin.numBands > 1)
            solo = std::make_unique<Switch> (plugin, band (index, "Solo"), TRANS ("Solo"));
    }

    KelvaneEditor::KelvaneEditor (KelvanePlugin& plugin)
        : BuiltInEditor (plugin), compressor (plugin), bandGraph (plugin), transferCurve (plugin),
          ceiling (plugin, "ceiling", TRANS ("Ceiling")),
          gainCompensation (plugin, "autoGain", TRANS ("Gain Compensation")),
          softClip (plugin, "softClip", TRANS ("Soft Clip"))
    {
        const bool many = plugin.numBands > 1;
        addAndMakeVisible (bandGraph);
        addAndMakeVisible (transferCurve);
        addAndMakeVisible (ceiling);
        addAndMakeVisible (gainCompensation);
        addAndMakeVisible (softClip);
        gainCompensation.setTooltip (many ? TRANS ("Makes up for the compression. Set each band's threshold to its peak level first: it's calibrated to the thresholds when it's turned on.")
                                          : TRANS ("Makes up for the compression, matching the level halfway from the threshold to 0 dB."));
        softClip.setTooltip (TRANS ("Keeps the peaks under the ceiling, smoothly, looking a block ahead"));

        for (int i = 0; i < plugin.numBands; ++i)
        {
            auto* column = columns.add (new Column (plugin, i));
            addChildComponent (*column);
            column->setVisible (many);
            for (auto* knob : column->knobs)
            {
                addAndMakeVisible (*knob);
                // Lets a press on a knob, or on a component inside it, select the band too.
                knob->addMouseListener (this, true);
            }
            addAndMakeVisible (column->bypass);
            if (column->solo != nullptr)
                addAndMakeVisible (*column->solo);
        }

        // The graph has already stored its own selection by now, so just the curve and the column
        // highlight need updating.
        bandGraph.onBandSelected = [this] (int band)
        {
            transferCurve.shownBand = band;
            transferCurve.repaint();
            repaint();
        };
        // Has to follow the loop: changing the size calls resized, which indexes a column for each
        // band.
        setSize (984, many ? 600 : 480);
    }

    // Unregisters while the knobs still exist, since members are destroyed after this body has
    // run.
    KelvaneEditor::~KelvaneEditor()
    {
        for (auto* column : columns)
            for (auto* knob : column->knobs)
                knob->removeMouseListener (this);
    }

    void KelvaneEditor::refresh()
    {
        bandGraph.repaint();
        transferCurve.repaint();
    }

    void KelvaneEditor::selectBand (int band)
    {
        bandGraph.selected = band;
        transferCurve.shownBand = band;
        bandGraph.repaint();
        transferCurve.repaint();
        repaint();
    }

    void KelvaneEditor::mouseDown (const juce::MouseEvent& e)
    {
        // The event may come from a knob, with a position relative to that component, whereas the
        // areas are in the editor's coordinates.
        const auto position = e.getEventRelativeTo (this).getPosition();
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i]->area.contains (position))
                selectBand (i);
    }

    void KelvaneEditor::resized()
    {
        const auto content = layOutFrame();
        const int cx = content.getX(), cy = content.getY(), cw = content.getWidth(), ch = content.getHeight();
        const int W = getWidth(), H = getHeight();
        const int bands = compressor.numBands;

        // Keeps room at the right for the input meter: none when it's hidden, more when it has a
        // fader beside it.
        const int m = ! inputMeter.isVisible() ? 0 : inputFader != nullptr ? 130 : 46;
        const int r = std::max (W - 32 - m, 0);
        const int ceilingWidth = std::min (r, 80), hh = std::min (H - 16, 78);
        const int ceilingX = 16 + r - ceilingWidth;
        ceiling.setBounds (ceilingX, 8, ceilingWidth, hh);
        const int left = ceilingX - 16;
        const int switchesRight = ceilingX - std::min (left, 10);
        const int space = switchesRight - 16;
        // Right-aligns the 150 px switches against the ceiling knob, or centres them on the space
        // when it's too narrow, letting them overhang equally on both sides.
        const int switchX = space < 150 ? 16 + (space - 150) / 2 : switchesRight - 150;
        gainCompensation.setBounds (switchX, 8 + (hh - 56) / 2, 150, 24);
        softClip.setBounds (switchX, 8 + (hh - 56) / 2 + 32, 150, 24);

        const int band = std::min (ch, 270);
        const int g = std::max (band - 50, 0);
        const int curveWidth = std::min (cw, g + 8);
        transferCurve.setBounds (cx + cw - curveWidth, cy + 50, curveWidth, g);
        const int rest = cw - curveWidth;
        bandGraph.setBounds (cx, cy + 50, rest - std::min (rest, 10), g);

        const int gap = std::min (ch - band, 12);
        const int y = cy + band + gap, chColumns = ch - band - gap;
        int x = cx;
        for (int i = 0; i < bands; ++i)
        {
            auto& column = *columns[i];
            // Whole-pixel division, so 952 px for three bands gives 317 each and leaves one pixel
            // free at the right.
            const int J = std::min (cx + cw - x, cw / bands);
            column.area = { x + 3, y, std::max (J - 6, 0), chColumns };
            const int L = std::max (J - 18, 0), M = std::max (chColumns - 12, 0);
            int top = y + 6, height = M;

            if (bands > 1)
            {
                const int labelHeight = std::min (M, 18);
                column.setBounds (x + 9, y + 6, L, labelHeight);
                top += labelHeight;
                height -= labelHeight;
                const int g4 = std::min (height, 4);
                top += g4;
                height -= g4;
            }

            const int P = std::min (height, 24);
            const int rowY = top + height - P;
            if (bands > 1)
            {
                // Splits the row with a 6 px gap: with L at 299, solo gets 146 and bypass 147.
                const int V = std::min (L, L / 2 - 3);
                column.solo->setBounds (x + 9 + L - V, rowY, V, P);
                column.bypass.setBounds (x + 9, rowY, L - V - std::min (L - V, 6), P);
            }
            else
                column.bypass.setBounds (x + 9 + (L - 120) / 2, rowY + (P - 24) / 2, 120, 24);

            height -= P;
            height -= std::min (height, 8);
            const int perRow = bands > 1 ? 4 : 7;
            // Rounds up: seven knobs at four per row give 10 / 4 = 2 rows, and at seven per row 13
            // / 7 = 1.
            const int rows = (7 + perRow - 1) / perRow;
            const int knobWidth = L / perRow, knobHeight = std::min (height / rows, 92);
            for (int k = 0; k < column.knobs.size(); ++k)
                column.knobs[k]->setBounds (x + 9 + (k % perRow) * knobWidth, top + (k / perRow) * knobHeight, knobWidth, knobHeight);

            x += J;
        }
    }

    void KelvaneEditor::paint (juce::Graphics& g)
    {
        BuiltInEditor::paint (g);
        if (compressor.numBands > 1)
        {
            // Drawn by the parent, so it lies behind the knobs and switches.
            g.setColour (VarnLookAndFeel::panel);
            g.fillRoundedRectangle (columns[juce::jlimit (0, columns.size() - 1, bandGraph.selected)]->area.toFloat(), 6.0f);
        }
    }
}

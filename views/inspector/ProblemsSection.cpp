/*
 * Shows the counts of found problems in rows and passes clicks on to the owner's callbacks,
 * changing no problem itself. setProblems is the way in for data: it stores counts and flags, sets
 * toggles and button visibility, then lays out and repaints. getRow gives the geometry that layout
 * and painting share, so buttons, marks and texts stay aligned. The kind's number serves as row
 * number and as index into the arrays.
 */
#include "views/inspector/ProblemsSection.h"

#include "document/Localization.h"
#include "views/inspector/AnnotationLaneView.h"

namespace varn
{
    Inspector::ProblemsSection::ProblemsSection (Inspector& o) : Section ("Problems"), owner (o)
    {
        title = tr ("Problems");
        for (int k = 0; k < kinds; ++k)
        {
            const auto kind = (Problem::Kind) k;
            auto& fix = fixButtons[(size_t) k];
            fix.setButtonText (kind == Problem::hum ? tr ("Remove") : tr ("Fix All"));
            fix.onClick = [this, kind]
            {
                if (owner.onFixProblems)
                    owner.onFixProblems (kind);
            };
            // Added hidden: setProblems shows it once its kind is shown and has problems.
            addChildComponent (fix);

            auto& toggle = showToggles[(size_t) k];
            toggle.setTooltip (tr ("Show {0} in the Problems lane", Problem::getPluralName (kind)));
            toggle.setToggleState (true, juce::dontSendNotification);
            toggle.onClick = [this, kind, &toggle]
            {
                if (owner.onShowProblemKind)
                    owner.onShowProblemKind (kind, toggle.getToggleState());
            };
            addAndMakeVisible (toggle);
        }
        fixAllButton.setButtonText (tr ("Fix All Problems"));
        fixAllButton.setTooltip (tr ("Fixes every problem the lane shows"));
        fixAllButton.onClick = [this]
        {
            // No kind at all stands for the button that covers more than one.
            if (owner.onFixProblems)
                owner.onFixProblems (std::nullopt);
        };
        addChildComponent (fixAllButton);
    }

    // Replaces the whole state with each call, counting afresh from the list. With several hums
    // the row's text describes the last one in it.
    void Inspector::ProblemsSection::setProblems (const std::vector<Problem>& problems, bool isListening, bool hasSpeech,
                                                  const std::array<bool, kinds>& shown)
    {
        listening = isListening;
        speechFound = hasSpeech;
        counts = {};
        humText = {};
        for (const auto& p : problems)
        {
            // The kind becomes an array index below, so values outside the rows are skipped.
            if (p.kind < 0 || p.kind >= kinds)
                continue;
            ++counts[(size_t) p.kind];
            if (p.kind == Problem::hum)
                humText = tr ("{0} Hz hum, {1} dB over its surroundings", juce::roundToInt (p.frequency), juce::roundToInt (p.level));
        }

        int fixable = 0;
        for (size_t k = 0; k < (size_t) kinds; ++k)
        {
            // Set without notification, or the toggle would report the editor's own setting back
            // to it as a click.
            showToggles[k].setToggleState (shown[k], juce::dontSendNotification);
            const auto visible = shown[k] && counts[k] > 0;
            fixButtons[k].setVisible (visible);
            // Counts kinds, not problems: five clicks alone leave the common button hidden, one
            // click and one hum bring it up.
            fixable += visible ? 1 : 0;
        }
        fixAllButton.setVisible (fixable > 1);
        resized();
        repaint();
    }

    juce::String Inspector::ProblemsSection::getRowText (Problem::Kind kind) const
    {
        // A count comes before the listening state, so problems already found are shown while the
        // analysis still runs.
        const auto count = counts[(size_t) kind];
        if (count > 0)
            return kind == Problem::hum ? humText : Problem::describeCount (kind, (size_t) count);
        if (listening)
            return tr ("Listening...");
        // Without speech these two kinds get their own text, as a plain "No ..." would read like a
        // result.
        if ((kind == Problem::plosive || kind == Problem::sibilance) && ! speechFound)
            return tr ("No speech to look for {0} in", Problem::getPluralName (kind));
        return tr ("No {0}", Problem::getPluralName (kind));
    }

    // Rows are 24 high from y = 30, so row 2 starts at 78. In a section that is too short the
    // height shrinks down to 0 instead of going negative.
    juce::Rectangle<int> Inspector::ProblemsSection::getRow (int kind) const
    {
        const auto top = 30 + 24 * kind;
        return { 10, top, std::max (getWidth() - 20, 0), std::clamp (getHeight() - top, 0, 24) };
    }

    void Inspector::ProblemsSection::resized()
    {
        for (int k = 0; k < kinds; ++k)
        {
            const auto row = getRow (k);
            showToggles[(size_t) k].setBounds (row.withWidth (std::min (row.getWidth(), 22)));
            // The button takes at most 70 and never reaches into the toggle's 22: a row 80 wide
            // leaves it 58.
            const auto width = std::max (0, std::min (70, row.getWidth() - 22));
            fixButtons[(size_t) k].setBounds (row.getRight() - width, row.getY() + 2, width, std::max (0, row.getHeight() - 4));
        }
        const auto width = std::max (getWidth() - 20, 0);
        // With five rows the last one ends at 150, so the button sits at 155 to 177, inside the
        // 184 that getPreferredHeight asks for while it is visible.
        const auto top = getRow (kinds - 1).getBottom() + 5;
        const auto allWidth = std::min (width, 130);
        fixAllButton.setBounds (10 + width - allWidth, top, allWidth, std::clamp (getHeight() - top, 0, 22));
    }

    void Inspector::ProblemsSection::paint (juce::Graphics& g)
    {
        Section::paint (g);
        g.setFont (juce::Font (12.0f));
        for (int k = 0; k < kinds; ++k)
        {
            const auto row = getRow (k);
            // Rows further down would have no height either, so painting can stop here.
            if (row.getHeight() <= 0)
                break;
            const auto kind = (Problem::Kind) k;
            const auto shown = showToggles[(size_t) k].getToggleState();
            const auto toggleWidth = std::min (row.getWidth(), 22);

            const auto colour = getProblemColour (kind);
            const juce::Rectangle<float> mark ((float) (row.getX() + toggleWidth + 1), (float) row.getCentreY() - 6.0f, 8.0f, 12.0f);
            g.setColour (colour.withMultipliedAlpha (shown ? 1.0f : 0.35f));
            g.fillRoundedRectangle (mark, 2.0f);

            // Leaves room for the toggle, the 8 wide colour mark and a gap: 10 + 22 + 16 puts the
            // text at x = 48.
            const auto textLeft = row.getX() + toggleWidth + 10 + 6;
            const auto colourOfText = counts[(size_t) k] > 0 ? textColour : labelColour;
            // Texts are dimmed for hidden kinds, and for all rows while listening, when counts may
            // still change.
            g.setColour (colourOfText.withAlpha (shown && ! listening ? 1.0f : 0.5f));
            g.drawText (getRowText (kind), juce::Rectangle<int> (textLeft, row.getY(), std::max (0, row.getRight() - textLeft), row.getHeight()),
                        juce::Justification::centredLeft, true);
        }
    }
}

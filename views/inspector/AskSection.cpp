/*
 * Passes a typed request to the Inspector's owner and shows the answer, with buttons to compare,
 * keep or undo the resulting changes. Apart from a blank request, input leaves through the owner's
 * callbacks, each tested first because it may be unset. The setters bring state back in without
 * firing those callbacks, so a caller can mirror its own state here without being called in
 * return. The answer text and the comparing flag decide the height, which getPreferredHeight and
 * resized must work out alike.
 */
#include "views/inspector/AskSection.h"

#include "document/Localization.h"

namespace varn
{
    namespace
    {
        constexpr int comparisonRadioGroup = 16706;
        const juce::Colour answerHighlight { 0xff2f6fb5 };
    }

    Inspector::AskSection::AskSection (Inspector& o) : Section ("Processing Assistant"), owner (o)
    {
        title = tr ("Processing Assistant");

        styleEditor (requestField);
        requestField.setSelectAllWhenFocused (false);
        requestField.setTextToShowWhenEmpty (tr ("Describe a change, a new sound or a command, e.g. \"reverb on the vocals\", "
                                                 "\"fade in the first 2 seconds\""),
                                             labelColour);
        requestField.onReturnKey = [this] { apply(); };
        addAndMakeVisible (requestField);

        applyButton.setButtonText (tr ("Apply"));
        applyButton.setTooltip (tr ("Change the selection (or the whole file) as described, or generate a new sound from a description"));
        applyButton.onClick = [this] { apply(); };
        addAndMakeVisible (applyButton);

        answer.setMultiLine (true, true);
        answer.setReadOnly (true);
        answer.setCaretVisible (false);
        answer.setScrollbarsShown (true);
        answer.setFont (juce::Font (12.0f));
        answer.setIndents (2, 2);
        answer.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        answer.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        answer.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        answer.setColour (juce::TextEditor::textColourId, textColour);
        answer.setColour (juce::TextEditor::highlightColourId, answerHighlight);
        addAndMakeVisible (answer);

        styleLabel (usingLabel, false);
        usingLabel.setText (tr ("Using:"), juce::dontSendNotification);
        addAndMakeVisible (usingLabel);

        modelChooser.setTooltip (tr ("Varn's own language model works offline. Claude (online) understands much more and measures as it "
                                     "works, for precise edits and mastering; it gets Varn's measurements and the document's names and "
                                     "transcript, never the audio."));
        // Item ids are the list index plus one, because a combo box reports id 0 when nothing is
        // selected; that gives index -1, which the range test drops. Id 2 sends models[1].first,
        // while the box shows models[1].second.
        modelChooser.onChange = [this]
        {
            const auto index = modelChooser.getSelectedId() - 1;
            if (index >= 0 && index < (int) models.size() && owner.onAssistantModel)
                owner.onAssistantModel (models[(size_t) index].first);
        };
        addAndMakeVisible (modelChooser);

        const std::pair<juce::TextButton*, const char*> buttons[] = {
            { &beforeButton, "Before" }, { &afterButton, "After" }, { &keepButton, "Keep" }, { &undoAllButton, "Undo All" }
        };
        for (auto [button, text] : buttons)
        {
            button->setButtonText (tr (text));
            addChildComponent (*button);
        }
        for (auto* side : { &beforeButton, &afterButton })
        {
            side->setClickingTogglesState (true);
            side->setRadioGroupId (comparisonRadioGroup);
            // Switching one side on switches the other off, and that fires the other's onClick as
            // well. The toggle test lets only the side that is now on report, so a click on Before
            // does not also call onCompare (false).
            side->onClick = [this, side]
            {
                if (side->getToggleState() && owner.onCompare)
                    owner.onCompare (side == &beforeButton);
            };
        }
        beforeButton.setTooltip (tr ("Hear (and see) it as it was before these changes"));
        afterButton.setTooltip (tr ("Hear (and see) it with these changes"));
        keepButton.setTooltip (tr ("Keep the changes"));
        undoAllButton.setTooltip (tr ("Undo all of these changes"));
        keepButton.onClick = [this]
        {
            if (owner.onKeepChanges)
                owner.onKeepChanges();
        };
        undoAllButton.onClick = [this]
        {
            if (owner.onUndoChanges)
                owner.onUndoChanges();
        };
    }

    // Runs for both the Return key and the Apply button. Without an onAsk handler a request that
    // is not blank does nothing, and the earlier answer stays.
    void Inspector::AskSection::apply()
    {
        const auto request = requestField.getText().trim();
        // An empty request answers nothing, so no earlier answer may look like its answer.
        if (request.isEmpty())
            owner.setAskResult ({});
        else if (owner.onAsk)
            owner.onAsk (request);
    }

    // Takes pairs of key and shown name. The stored list must keep the order of the items, since
    // onChange turns an id back into an index in it. If current equals no key, nothing is
    // selected.
    void Inspector::AskSection::setModels (const std::vector<std::pair<juce::String, juce::String>>& newModels,
                                           const juce::String& current)
    {
        models = newModels;
        modelChooser.clear (juce::dontSendNotification);
        for (size_t i = 0; i < models.size(); ++i)
            modelChooser.addItem (models[i].second, (int) i + 1);
        for (size_t i = 0; i < models.size(); ++i)
            if (models[i].first == current)
            {
                modelChooser.setSelectedId ((int) i + 1, juce::dontSendNotification);
                break;
            }
    }

    void Inspector::AskSection::setResult (const juce::String& text)
    {
        answer.setText (text, false);
        answer.setCaretPosition (0);
        // The answer box is sized from its text, so it has to be laid out again whenever the text
        // changes.
        resized();
    }

    void Inspector::AskSection::setComparison (std::optional<bool> before)
    {
        comparing = before.has_value();
        for (auto* button : { &beforeButton, &afterButton, &keepButton, &undoAllButton })
            button->setVisible (comparing);
        // The radio group turns the other side off, and neither change fires onCompare. With no
        // value the hidden buttons keep their last toggle state.
        if (before)
            (*before ? beforeButton : afterButton).setToggleState (true, juce::dontSendNotification);
        resized();
    }

    void Inspector::AskSection::setRequest (const juce::String& text)
    {
        requestField.setText (text, false);
    }

    //==============================================================================
    int Inspector::AskSection::getAnswerHeight() const
    {
        if (answer.isEmpty())
            return 0;

        // Only the start that can fill the section is laid out: a line of 12 pt text holds no
        // more characters than the section is wide in pixels, and at most maxLines lines show.
        constexpr int lineHeight = 16, maxHeight = 272, maxLines = maxHeight / lineHeight + 1;
        // This is 14 px narrower than the box resized gives the answer, so wrapping is reckoned on
        // the tight side. The height depends on the section's width, which must therefore be set
        // first.
        const auto width = std::max (getWidth() - 34, 100);
        const auto start = answer.getTextInRange ({ 0, maxLines * (width + 1) });
        int lines = 1;
        auto p = start.getCharPointer();
        for (; ! p.isEmpty(); ++p)
            if (*p == '\n' && ++lines > maxLines)
                break;
        const auto shown = juce::String (start.getCharPointer(), p);
        lines = std::min (lines, maxLines);

        juce::AttributedString layoutText;
        layoutText.setText (shown);
        layoutText.setFont (juce::Font (12.0f));
        layoutText.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (layoutText, (float) width);
        const auto laidOut = (int) std::ceil (layout.getHeight());
        // Each line ended by a newline counts at least 16 px, and the 8 is added after the limit:
        // one short line gives 24, three give 56.
        return std::min (std::max (laidOut, lineHeight * lines), maxHeight) + 8;
    }

    // The 96 is 30 above the content, two rows of 24 + 6, and 6 below; the comparison row adds
    // another 24 + 6. A row changed in resized must be changed here too, or the answer no longer
    // fits.
    int Inspector::AskSection::getPreferredHeight() const
    {
        return getAnswerHeight() + 96 + (comparing ? 30 : 0);
    }

    void Inspector::AskSection::resized()
    {
        auto area = juce::Rectangle<int> (10, 30, std::max (getWidth() - 20, 0), std::max (getHeight() - 36, 0));
        const auto width = area.getWidth();

        auto row = takeRow (area, 24, 6);
        applyButton.setBounds (takeRight (row, std::min (width, 60), 6));
        requestField.setBounds (row);

        row = takeRow (area, 24, 6);
        usingLabel.setBounds (takeLeft (row, std::min (width, 48)));
        modelChooser.setBounds (row);

        if (comparing)
        {
            row = takeRow (area, 24, 6);
            // The 18 is three gaps of 6. A width of 300 gives 70 each, and Undo All takes the
            // remaining 72, so rounding leaves no hole at the right.
            const auto each = std::max (0, (width - 18) / 4);
            beforeButton.setBounds (takeLeft (row, each, 6));
            afterButton.setBounds (takeLeft (row, each, 6));
            keepButton.setBounds (takeLeft (row, each, 6));
            undoAllButton.setBounds (row);
        }

        answer.setBounds (takeRow (area, getAnswerHeight()));
    }
}

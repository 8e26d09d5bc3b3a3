/*
 * Shows one marker or one region of the document for editing, or a hint when none is shown;
 * isRegion picks which kind an instance serves. Data runs in a loop: refresh copies the item with
 * the shown id from the document's current state into the fields, and apply parses the fields,
 * writes the item back only if it changed, and refreshes again. An id of 0 means that nothing is
 * shown. The arrows go through step, which commits the edit, moves to the neighbour and selects
 * it.
 */
#include "views/inspector/MarkerSection.h"

#include "app/AppContext.h"
#include "document/Localization.h"

namespace varn
{
    // The unit box gets a function that reads the sample rate from the current state on each call,
    // so it isn't tied to the rate at construction. The function refers to the document, which
    // must outlive its use.
    Inspector::MarkerSection::MarkerSection (Inspector& o, AppContext& c, Document& d, bool region)
        : Section (region ? "Region" : "Marker"),
          isRegion (region),
          unitBox (c, [&d] { return d.getState()->audio.getSampleRate(); }),
          owner (o), context (c), document (d)
    {
        const std::pair<juce::Label*, juce::String> captions[] = {
            { &nameLabel, tr ("Name") }, { &positionLabel, tr ("Position") }, { &endLabel, tr ("End") }, { &isrcLabel, "ISRC" } };
        for (const auto& [label, text] : captions)
        {
            label->setText (text, juce::dontSendNotification);
            styleLabel (*label, false);
            addChildComponent (*label);
        }

        // Children start hidden, and the refresh at the end shows those that apply. Return and
        // loss of focus both commit; a second apply with nothing changed leaves the document
        // alone.
        for (auto* field : { &nameField, &positionField, &endField, &isrcField })
        {
            styleEditor (*field);
            field->onReturnKey = [this] { apply(); };
            field->onFocusLost = [this] { apply(); };
            addChildComponent (*field);
        }
        // Lower case is let in because apply turns the code into upper case.
        isrcField.setInputRestrictions (12, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        unitBox.fields.emplace_back (&positionField);
        unitBox.fields.emplace_back (&endField);
        addChildComponent (unitBox);

        anchoredToggle.setButtonText (tr ("Anchored to audio"));
        anchoredToggle.setTooltip (tr ("An anchored marker moves with its audio when material is inserted or deleted before it."));
        anchoredToggle.onClick = [this] { apply(); };
        addChildComponent (anchoredToggle);

        deleteButton.setButtonText (tr ("Delete"));
        deleteButton.onClick = [this] { deleteShown(); };
        addChildComponent (deleteButton);

        previousButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9")));
        nextButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xba")));
        previousButton.setTooltip (isRegion ? tr ("Previous region") : tr ("Previous marker"));
        nextButton.setTooltip (isRegion ? tr ("Next region") : tr ("Next marker"));
        for (auto* button : { &previousButton, &nextButton })
        {
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
            addChildComponent (*button);
        }
        previousButton.onClick = [this] { step (false); };
        nextButton.onClick = [this] { step (true); };

        styleLabel (hintLabel, true);
        hintLabel.setJustificationType (juce::Justification::topLeft);
        hintLabel.setText (isRegion ? tr ("Double-click a region bar to edit it here.")
                                    : tr ("Double-click a marker flag to edit it here."),
                           juce::dontSendNotification);
        addChildComponent (hintLabel);

        refresh();
    }

    //==============================================================================
    bool Inspector::MarkerSection::hasItems() const
    {
        const auto state = document.getState();
        return isRegion ? ! state->markers.regions.empty() : ! state->markers.markers.empty();
    }

    int Inspector::MarkerSection::findNext (bool forward) const
    {
        // With nothing shown the id is 0, and the start of the selection is what the search has to
        // go by. Callers read a result of 0 as no neighbour.
        const auto state = document.getState();
        const auto from = document.getSelection().getStart();
        return isRegion ? getNextRegion (state->markers, regionId, from, forward)
                        : getNextMarker (state->markers, markerId, from, forward);
    }

    int Inspector::MarkerSection::getPreferredHeight() const
    {
        // These heights match the rows in resized and must change with them. The bar and the
        // margins take 24 + 6 + 6 = 36. A region adds four rows of 24 + 4 and a last one of 24,
        // giving 172; a marker has three such rows, giving 144. The hint adds 34, and the arrows
        // 24 more if there are items: 94 or 70.
        if (getShownId() != 0)
            return isRegion ? 172 : 144;
        return hasItems() ? 94 : 70;
    }

    //==============================================================================
    void Inspector::MarkerSection::show (int id)
    {
        if (id != getShownId())
        {
            // refresh leaves a focused field alone, so the old item's text would stay in it and
            // could be written to the new item. The edit is therefore applied while the old id is
            // still set, and the focus given up before the new item is loaded.
            for (auto* field : { &nameField, &positionField, &endField, &isrcField })
                if (field->hasKeyboardFocus (true))
                {
                    apply();
                    field->giveAwayKeyboardFocus();
                }
        }
        (isRegion ? regionId : markerId) = id;
        refresh();
    }

    void Inspector::MarkerSection::refresh()
    {
        unitBox.convertTo (context.timeUnit);     // before the fields are written in the unit (see SelectionSection)
        const auto state = document.getState();
        const Marker* marker = isRegion ? nullptr : state->markers.findMarker (markerId);
        const Region* region = isRegion ? state->markers.findRegion (regionId) : nullptr;
        // The shown item can vanish, for instance when it is removed elsewhere; clearing the id
        // brings the hint back.
        if (marker == nullptr && region == nullptr)
            markerId = regionId = 0;

        const bool shown = marker != nullptr || region != nullptr;
        hintLabel.setVisible (! shown);
        for (juce::Component* c : { (juce::Component*) &nameLabel, (juce::Component*) &nameField, (juce::Component*) &positionLabel,
                                    (juce::Component*) &positionField, (juce::Component*) &unitBox, (juce::Component*) &deleteButton })
            c->setVisible (shown);
        for (juce::Component* c : { (juce::Component*) &endLabel, (juce::Component*) &endField,
                                    (juce::Component*) &isrcLabel, (juce::Component*) &isrcField })
            c->setVisible (region != nullptr);
        anchoredToggle.setVisible (marker != nullptr);

        // On the last item there is nothing ahead: "›" goes, "‹" stays and may be disabled.
        const bool items = hasItems();
        // With items present but none shown, both arrows are enabled and step searches from the
        // selection.
        const bool ahead = shown && items ? findNext (true) != 0 : items;
        previousButton.setVisible (items);
        previousButton.setEnabled (shown && items ? findNext (false) != 0 : items);
        nextButton.setVisible (ahead);
        nextButton.setEnabled (ahead);

        positionLabel.setText (isRegion ? tr ("Start") : tr ("Position"), juce::dontSendNotification);

        const auto rate = state->audio.getSampleRate();
        const auto setField = [] (juce::TextEditor& field, const juce::String& text)
        {
            // A field being typed in keeps its text, even when a refresh comes in the middle of
            // the edit.
            if (! field.hasKeyboardFocus (true))
                field.setText (text, juce::dontSendNotification);
        };
        if (marker != nullptr)
        {
            setField (nameField, marker->name);
            setField (positionField, TimeFormat::toString (marker->position, rate, context.timeUnit));
            anchoredToggle.setToggleState (marker->anchored, juce::dontSendNotification);
        }
        else if (region != nullptr)
        {
            setField (nameField, region->name);
            setField (positionField, TimeFormat::toString (region->range.getStart(), rate, context.timeUnit));
            setField (endField, TimeFormat::toString (region->range.getEnd(), rate, context.timeUnit));
            setField (isrcField, region->isrc);
        }
        // An item and the hint are laid out differently, and switching between them need not
        // change the section's size, so the layout is redone here.
        resized();
    }

    void Inspector::MarkerSection::apply()
    {
        const auto state = document.getState();
        const auto rate = state->audio.getSampleRate();
        const auto length = std::max<int64> (0, state->audio.getLength());
        // A field still showing what refresh wrote keeps the exact time behind its rounding.
        const auto parse = [&] (const juce::TextEditor& field, int64 current) -> std::optional<int64>
        {
            // If the unit showed seconds with three decimals at 48000 Hz, sample 48010 would read
            // 1.000, and parsing that would move the item to 48000. The comparison relies on the
            // fields being in context.timeUnit.
            if (field.getText() == TimeFormat::toString (current, rate, context.timeUnit))
                return current;
            return TimeFormat::fromString (field.getText(), rate, context.timeUnit);
        };

        if (const auto* found = isRegion ? nullptr : state->markers.findMarker (markerId))
        {
            auto marker = *found;
            marker.name = nameField.getText();
            marker.anchored = anchoredToggle.getToggleState();
            // The very end is a valid position: with a length of 1000, 1000 is taken, while 1001
            // or text that gives no time keeps the old one. The name and the anchor are stored
            // either way.
            if (const auto position = parse (positionField, found->position); position && *position >= 0 && *position <= length)
                marker.position = *position;
            if (! (marker == *found))
                document.updateMarker (marker);
        }
        else if (const auto* foundRegion = isRegion ? state->markers.findRegion (regionId) : nullptr)
        {
            auto region = *foundRegion;
            region.name = nameField.getText();
            region.isrc = isrcField.getText().toUpperCase();
            const auto start = parse (positionField, foundRegion->range.getStart());
            const auto end = parse (endField, foundRegion->range.getEnd());
            // Start and end are taken together or not at all. For a region from 100 to 500, typing
            // a start of 600 fails against the old end and the range stays, but the name and ISRC
            // are still stored.
            if (start && end && *start >= 0 && *end <= length && *start < *end)
                region.range = { *start, *end };
            if (! (region == *foundRegion))
                document.updateRegion (region);
        }
        // Puts the stored times back into fields whose input was refused, except one that still
        // has the focus.
        refresh();
    }

    void Inspector::MarkerSection::deleteShown()
    {
        if (markerId != 0)
            document.removeMarker (markerId);
        else if (regionId != 0)
            document.removeRegion (regionId);
        markerId = regionId = 0;
        refresh();
        // The hint needs less height than an item, so the panel has to stack its sections anew.
        owner.layoutSections (false);
    }

    void Inspector::MarkerSection::step (bool forward)
    {
        // The order matters: apply writes to the item still shown, returning the focus lets
        // refresh fill the field that was being edited, and findNext then reads a state with the
        // edit in it.
        apply();
        if (owner.onReturnFocus)
            owner.onReturnFocus();

        const auto id = findNext (forward);
        if (id == 0)
            return;
        show (id);

        const auto state = document.getState();
        Range range;
        if (isRegion)
        {
            if (const auto* region = state->markers.findRegion (id))
                range = region->range;
        }
        else if (const auto* marker = state->markers.findMarker (id))
        {
            range = { marker->position, marker->position };
        }
        // The callback also scrolls the range into view; the fallback only sets the selection. For
        // a marker the range is empty, a single point.
        if (owner.onSelectRange)
            owner.onSelectRange (range);
        else
            document.setSelection (range);
        owner.layoutSections (false);
    }

    //==============================================================================
    void Inspector::MarkerSection::resized()
    {
        auto area = getContentArea();
        if (getShownId() == 0)
        {
            hintLabel.setBounds (takeRow (area, 34));
            auto row = takeRow (area, 24);
            previousButton.setBounds (takeLeft (row, 22));
            nextButton.setBounds (takeLeft (row, 22));
            return;
        }

        const auto fieldRow = [&] (juce::Label& label, juce::Component& field)
        {
            auto row = takeRow (area, 24, 4);
            // The label's 74 and the gap of 6 put the fields at x 80 in the content area; the
            // toggle and the unit box use the same 80 to line up with them.
            label.setBounds (takeLeft (row, 74, 6));
            field.setBounds (row);
        };
        fieldRow (nameLabel, nameField);
        fieldRow (positionLabel, positionField);
        if (isRegion)
        {
            fieldRow (endLabel, endField);
            fieldRow (isrcLabel, isrcField);
        }
        else
        {
            auto row = takeRow (area, 24, 4);
            takeLeft (row, 80);
            anchoredToggle.setBounds (row);
        }

        auto row = takeRow (area, 24);
        // The uncut row is kept because the unit box is placed from its left edge, not from where
        // the arrows end. In an area 200 wide the delete button starts at 110, so the box runs
        // from 80 to 102; with no room left it gets no width.
        const auto full = row;
        previousButton.setBounds (takeLeft (row, 22));
        nextButton.setBounds (takeLeft (row, 22));
        deleteButton.setBounds (takeRight (row, 90));
        auto unitArea = full.withTrimmedLeft (std::min (80, full.getWidth()));
        unitArea.setRight (std::max (unitArea.getX(), deleteButton.getX() - 8));
        unitBox.setBounds (unitArea);
    }
}

/*
 * Shows the document's selection as three editable times and writes typed times back to it. A
 * commit goes through apply, which reads one field, works out a new start and end in samples and
 * hands both to the document. refresh then rewrites the texts from the document, so a refused or
 * limited entry gives way to the real value once its field has lost the focus. The time unit in
 * the context governs both how the texts are written and how they are read.
 */
#include "views/inspector/SelectionSection.h"

#include "app/AppContext.h"
#include "document/Localization.h"

namespace varn
{
    Inspector::SelectionSection::SelectionSection (AppContext& c, Document& d)
        : Section ("Selection"),
          unitBox (c, [&d] { return d.getState()->audio.getSampleRate(); }),
          context (c), document (d)
    {
        const std::pair<juce::Label*, const char*> captions[] = {
            { &startLabel, "Start" }, { &endLabel, "End" }, { &lengthLabel, "Length" }, { &unitsLabel, "Units" } };
        for (auto [label, text] : captions)
        {
            label->setText (tr (text), juce::dontSendNotification);
            styleLabel (*label, false);
            addAndMakeVisible (*label);
        }
        for (auto* field : { &startField, &endField, &lengthField })
        {
            styleEditor (*field);
            // Return leaves the focus in the field, so leaving it afterwards commits the same
            // field a second time.
            field->onReturnKey = [this, field] { apply (*field); };
            field->onFocusLost = [this, field] { apply (*field); };
            unitBox.fields.emplace_back (field);
            addAndMakeVisible (*field);
        }
        addAndMakeVisible (unitBox);
        refresh();
    }

    void Inspector::SelectionSection::refresh()
    {
        // A unit changed elsewhere may reach this refresh before the box hears of it: the box
        // converts first, so it never reads the new texts as times in the old unit.
        unitBox.convertTo (context.timeUnit);
        const auto selection = document.getSelection();
        const auto rate = document.getState()->audio.getSampleRate();
        const auto unit = context.timeUnit;
        const std::pair<juce::TextEditor*, int64> values[] = {
            { &startField, selection.getStart() }, { &endField, selection.getEnd() }, { &lengthField, selection.getLength() } };
        for (auto [field, value] : values)
            if (! field->hasKeyboardFocus (true))
                field->setText (TimeFormat::toString (value, rate, unit), juce::dontSendNotification);
    }

    void Inspector::SelectionSection::apply (juce::TextEditor& field)
    {
        const auto state = document.getState();
        const auto rate = state->audio.getSampleRate();
        const auto selection = document.getSelection();
        const auto shown = &field == &startField ? selection.getStart()
                         : &field == &endField   ? selection.getEnd()
                                                 : selection.getLength();
        // Unchanged text stands for the exact time behind its rounding: nothing moves.
        const auto unchanged = field.getText() == TimeFormat::toString (shown, rate, context.timeUnit);
        // Text that gives no value, or a negative one, changes nothing: control falls through to
        // the refresh below.
        const auto value = TimeFormat::fromString (field.getText(), rate, context.timeUnit);
        if (! unchanged && value && *value >= 0)
        {
            const auto length = std::max<int64> (0, state->audio.getLength());
            auto start = selection.getStart(), end = selection.getEnd();
            const auto v = *value;
            if (&field == &startField)
            {
                // A start typed beyond the end takes the end with it: 100 to 200 with a start of
                // 300 becomes an empty selection at 300.
                start = v;
                end = std::max (v, end);
            }
            else if (&field == &endField)
            {
                // The mirror case: 100 to 200 with an end of 50 becomes 50 to 50.
                start = std::min (start, v);
                end = v;
            }
            else
            {
                // Held to the length first, so start + v cannot overflow.
                end = start + std::min (v, length);
            }
            // The start is limited first because it is the lower bound for the end, which keeps 0
            // <= start <= end <= length. With 1000 samples, a start of 900 and a typed length of
            // 500 give an end of 1400, cut to 1000. Without audio both become 0.
            start = std::clamp<int64> (start, 0, length);
            end = std::clamp<int64> (end, start, length);
            document.setSelection ({ start, end });
        }
        refresh();
    }

    void Inspector::SelectionSection::resized()
    {
        auto area = getContentArea();
        const std::pair<juce::Label*, juce::Component*> rows[] = {
            { &startLabel, &startField }, { &endLabel, &endField }, { &lengthLabel, &lengthField }, { &unitsLabel, &unitBox } };
        for (auto [label, control] : rows)
        {
            auto row = takeRow (area, 24, 4);
            label->setBounds (takeLeft (row, 74, 6));
            control->setBounds (row);
        }
    }
}

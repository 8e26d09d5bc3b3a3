/*
 * Keeps a combo box, the program-wide time unit and a set of time fields in step. A choice here
 * converts the fields and then sets the context's unit; a change made elsewhere arrives through
 * changeListenerCallback and converts them the same way.
 */
#include "controls/TimeUnitBox.h"

#include "app/AppContext.h"
#include "document/Localization.h"

namespace varn
{
    TimeUnitBox::TimeUnitBox (AppContext& c, std::function<double()> rate)
        : getSampleRate (std::move (rate)), context (c), shownUnit (c.timeUnit)
    {
        // Ids are the unit plus 1, as a ComboBox id of 0 means nothing is selected.
        for (const auto unit : TimeFormat::getAllUnits())
            addItem (TimeFormat::getUnitName (unit), (int) unit + 1);
        setSelectedId ((int) context.timeUnit + 1, juce::dontSendNotification);
        setTooltip (tr ("The units times are shown and typed in (everywhere in Varn)"));
        setWantsKeyboardFocus (false);
        for (auto* part : getChildren())
            part->setMouseClickGrabsKeyboardFocus (false);     // the text too: see VarnLookAndFeel

        onChange = [this]
        {
            const auto id = getSelectedId();
            if (id <= 0)
                return;
            const auto unit = (TimeUnit) (id - 1);
            // Converting first updates shownUnit, so a change callback for this same choice
            // returns early in convertTo.
            convertTo (unit);
            context.setTimeUnit (unit);
        };
        context.timeUnitChanged.addChangeListener (this);
    }

    TimeUnitBox::~TimeUnitBox()
    {
        context.timeUnitChanged.removeChangeListener (this);
    }

    void TimeUnitBox::convertTo (TimeUnit unit)
    {
        if (unit == shownUnit)
            return;
        jassert (getSampleRate != nullptr);
        const auto rate = getSampleRate != nullptr ? getSampleRate() : 0.0;
        for (auto& field : fields)
        {
            if (field == nullptr)
                continue;
            // Parses in the old unit, so shownUnit may change only after the loop; text that
            // doesn't parse stays as typed.
            if (const auto time = TimeFormat::fromString (field->getText(), rate, shownUnit))
                field->setText (TimeFormat::toString (*time, rate, unit), juce::dontSendNotification);
        }
        shownUnit = unit;
    }

    void TimeUnitBox::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        setSelectedId ((int) context.timeUnit + 1, juce::dontSendNotification);
        convertTo (context.timeUnit);
    }
}

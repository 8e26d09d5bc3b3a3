/*
 * Edits a marker or a region through a FormPanel whose fields start from the current values. OK
 * parses the times in the unit in force when the form opened, checks them against the document's
 * length, and hands an edited copy to onChange. The item passed in is never modified, and a failed
 * check returns an error text without calling onChange.
 */
#include "ui/dialogs/MarkerForms.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "ui/dialogs/FormPanel.h"

namespace varn
{
    void showMarkerDialog (AppContext& context, double sampleRate, juce::int64 length, const Marker& marker,
                           std::function<void (const Marker&)> onChange, std::function<void()> onDelete)
    {
        auto form = std::make_unique<FormPanel> (tr ("Edit Marker"));
        const auto unit = context.timeUnit;
        auto& name = form->addTextField (tr ("Name"), marker.name);
        auto& position = form->addTextField (tr ("Position"), TimeFormat::toString (marker.position, sampleRate, unit));
        auto& anchored = form->addToggle (tr ("Anchored to audio"), marker.anchored);
        anchored.setTooltip (tr ("An anchored marker moves with its audio when material is inserted or deleted before it."));
        // An empty onDelete leaves the form without its Delete button.
        form->onDelete = std::move (onDelete);
        // The marker is captured by value, since the handler runs after this function has
        // returned; the field references live as long as the form that owns the handler.
        form->onConfirm = [&name, &position, &anchored, marker, sampleRate, unit, length, onChange = std::move (onChange)]
        {
            const auto at = TimeFormat::fromString (position.getText(), sampleRate, unit);
            // A position equal to the length is accepted, so a marker can sit at the very end.
            if (! at || *at < 0 || *at > length)
                return tr ("The position must be a time within the document, in {0}.", TimeFormat::getUnitName (unit));
            // Starting from a copy carries over whatever the form does not show.
            auto edited = marker;
            edited.name = name.getText();
            edited.position = *at;
            edited.anchored = anchored.getToggleState();
            if (onChange)
                onChange (edited);
            return juce::String();
        };
        FormPanel::launch (std::move (form));
    }

    void showRegionDialog (AppContext& context, double sampleRate, juce::int64 length, const Region& region,
                           std::function<void (const Region&)> onChange, std::function<void()> onDelete)
    {
        auto form = std::make_unique<FormPanel> (tr ("Edit Region"));
        const auto unit = context.timeUnit;
        auto text = [&] (juce::int64 p) { return TimeFormat::toString (p, sampleRate, unit); };
        auto& name = form->addTextField (tr ("Name"), region.name);
        auto& start = form->addTextField (tr ("Start"), text (region.range.getStart()));
        auto& end = form->addTextField (tr ("End"), text (region.range.getEnd()));
        auto& isrc = form->addTextField (tr ("ISRC"), region.isrc);
        // Hyphens and spaces are filtered out as the user types, and input stops at 12 characters.
        isrc.setInputRestrictions (12, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        form->onDelete = std::move (onDelete);
        form->onConfirm = [&name, &start, &end, &isrc, region, sampleRate, unit, length, onChange = std::move (onChange)]
        {
            const auto s = TimeFormat::fromString (start.getText(), sampleRate, unit);
            const auto e = TimeFormat::fromString (end.getText(), sampleRate, unit);
            // Equal ends are refused, so an edited region is never empty.
            if (! s || ! e || *s < 0 || *e > length || *s >= *e)
                return tr ("The start and end must be times within the document, in {0}, with the start before the end.",
                           TimeFormat::getUnitName (unit));
            auto edited = region;
            edited.name = name.getText();
            edited.range = { *s, *e };
            // Lower case may be typed but is stored as capitals.
            edited.isrc = isrc.getText().toUpperCase();
            if (onChange)
                onChange (edited);
            return juce::String();
        };
        FormPanel::launch (std::move (form));
    }
}

/*
 * Builds the forms for editing a marker and a region. Both follow one path: fields are filled from
 * the given item, the OK handler parses and checks their text, and a changed copy goes to
 * onChange. The handlers refer to the form's own fields and to the context, so the context must
 * outlive the form.
 */
#include "controls/dialogs/MarkerForms.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/FormComponent.h"

namespace varn
{
    void showMarkerDialog (AppContext& context, double sampleRate, juce::int64 length, const Marker& marker,
                           std::function<void (const Marker&)> onChange, std::function<void()> onDelete)
    {
        auto form = std::make_unique<FormComponent>();
        auto& name = form->addField (tr ("Name"), marker.name);
        auto& position = form->addField (tr ("Position"), TimeFormat::toString (marker.position, sampleRate, context.timeUnit));
        form->addTimeUnits (context, [sampleRate] { return sampleRate; }, { &position });
        // addWide returns a more general reference; the cast holds because the object passed in is
        // a ToggleButton.
        auto& anchored = static_cast<juce::ToggleButton&> (
            form->addWide (std::make_unique<juce::ToggleButton> (tr ("Anchored to audio"))));
        anchored.setToggleState (marker.anchored, juce::dontSendNotification);
        anchored.setTooltip (tr ("An anchored marker moves with its audio when material is inserted or deleted before it."));
        // The marker is captured by value, since the caller's may be gone by the time OK is
        // pressed.
        form->finish ([&context, &name, &position, &anchored, marker, sampleRate, length, onChange = std::move (onChange)]
        {
            // Read at the moment of OK, not when the form opened, because the unit can change in
            // between and the text must be parsed in the current one.
            const auto unit = context.timeUnit;
            const auto at = TimeFormat::fromString (position.getText(), sampleRate, unit);
            // The length itself is a valid position: with 1000 samples, 1000 passes and 1001 does
            // not.
            if (! at || *at < 0 || *at > length)
            {
                showError (tr ("Invalid Position"),
                           tr ("The position must be a time within the document, in {0}.", TimeFormat::getUnitName (unit)));
                return false;
            }
            // Starting from a copy carries over whatever the form does not show.
            auto edited = marker;
            edited.name = name.getText();
            edited.position = *at;
            edited.anchored = anchored.getToggleState();
            if (onChange)
                onChange (edited);
            return true;
        }, std::move (onDelete));
        // Moving the pointer leaves the form where it is, so the field references held by the
        // handler stay valid.
        launchForm (std::move (form), tr ("Edit Marker"));
    }

    void showRegionDialog (AppContext& context, double sampleRate, juce::int64 length, const Region& region,
                           std::function<void (const Region&)> onChange, std::function<void()> onDelete)
    {
        auto form = std::make_unique<FormComponent>();
        const auto text = [&] (juce::int64 p) { return TimeFormat::toString (p, sampleRate, context.timeUnit); };
        auto& name = form->addField (tr ("Name"), region.name);
        auto& start = form->addField (tr ("Start"), text (region.range.getStart()));
        auto& end = form->addField (tr ("End"), text (region.range.getEnd()));
        form->addTimeUnits (context, [sampleRate] { return sampleRate; }, { &start, &end });
        auto& isrc = form->addField (tr ("ISRC"), region.isrc);
        // This caps the length and limits the characters, but sets no minimum: a shorter or empty
        // code is accepted.
        isrc.setInputRestrictions (12, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        form->finish ([&context, &name, &start, &end, &isrc, region, sampleRate, length, onChange = std::move (onChange)]
        {
            const auto unit = context.timeUnit;
            const auto s = TimeFormat::fromString (start.getText(), sampleRate, unit);
            const auto e = TimeFormat::fromString (end.getText(), sampleRate, unit);
            // Both parses are checked before their values are used. Start equal to end is refused,
            // so a region holds at least one sample; since the end is within the length, the start
            // is too.
            if (! s || ! e || *s < 0 || *e > length || *s >= *e)
            {
                showError (tr ("Invalid Region"),
                           tr ("The start and end must be times within the document, in {0}, with the start before the end.",
                               TimeFormat::getUnitName (unit)));
                return false;
            }
            auto edited = region;
            edited.name = name.getText();
            // Relies on the check above: juce::Range would silently turn a reversed pair into an
            // empty range.
            edited.range = { *s, *e };
            edited.isrc = isrc.getText().toUpperCase();
            if (onChange)
                onChange (edited);
            return true;
        }, std::move (onDelete));
        launchForm (std::move (form), tr ("Edit Region"));
    }
}

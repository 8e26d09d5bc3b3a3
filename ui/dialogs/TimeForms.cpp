/*
 * Builds small forms in which times are typed as text and hands them on as sample positions. Each
 * form fills its fields in the context's current time unit and parses them in that same unit on
 * confirming. The confirm function returns an error text, or an empty string after passing the
 * values to the continuation.
 */
#include "ui/dialogs/TimeForms.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "ui/dialogs/FormPanel.h"

namespace varn
{
    namespace
    {
        juce::String notATime (const juce::String& text, TimeUnit unit)
        {
            return tr ("\"{0}\" isn't a time in {1}.").replace ("{0}", text.trim()).replace ("{1}", TimeFormat::getUnitName (unit));
        }
    }

    void askForDuration (const juce::String& title, const juce::String& label, AppContext& context, double sampleRate,
                         juce::int64 initial, std::function<void (juce::int64)> continuation, bool)
    {
        auto form = std::make_unique<FormPanel> (title);
        // Copied once, so the text is read back in the unit it was written in even if the
        // context's unit changes while the form is open.
        const auto unit = context.timeUnit;
        auto& field = form->addTextField (label, TimeFormat::toString (initial, sampleRate, unit));
        form->onConfirm = [&field, sampleRate, unit, continuation = std::move (continuation)]
        {
            const auto value = TimeFormat::fromString (field.getText(), sampleRate, unit);
            // Zero is a valid duration; text that doesn't parse and negative values get the same
            // message.
            if (! value || *value < 0)
                return notATime (field.getText(), unit);
            if (continuation)
                continuation (*value);
            return juce::String();
        };
        FormPanel::launch (std::move (form));
    }

    void askForSelection (AppContext& context, double sampleRate, juce::int64 length, juce::Range<juce::int64> selection,
                          std::function<void (juce::Range<juce::int64>)> continuation, SelectionField focus)
    {
        auto form = std::make_unique<FormPanel> (tr ("Set Selection"));
        const auto unit = context.timeUnit;
        const auto text = [&] (juce::int64 v) { return TimeFormat::toString (v, sampleRate, unit); };
        auto& start = form->addTextField (tr ("Start"), text (selection.getStart()));
        auto& end = form->addTextField (tr ("End"), text (selection.getEnd()));
        auto& span = form->addTextField (tr ("Length"), text (selection.getLength()));
        form->setFocusField ((int) focus);
        // The fields are reached by reference, while the numbers and starting texts are copied so
        // that they outlive this call. A new local used inside must be copied too.
        form->onConfirm = [&, sampleRate, unit, length, initialLength = span.getText(), initialEnd = end.getText(),
                           continuation = std::move (continuation)]
        {
            const auto s = TimeFormat::fromString (start.getText(), sampleRate, unit);
            if (! s)
                return notATime (start.getText(), unit);
            auto e = TimeFormat::fromString (end.getText(), sampleRate, unit);
            // The three fields overlap, so Length counts only if it alone was edited and End was
            // not. From 10 to 30 with length 20, typing length 5 gives an end of 15; changing End
            // too makes End win, and changing only Start keeps the end at 30.
            if (span.getText() != initialLength && end.getText() == initialEnd)
            {
                const auto l = TimeFormat::fromString (span.getText(), sampleRate, unit);
                if (! l)
                    return notATime (span.getText(), unit);
                e = *s + *l;
            }
            if (! e)
                return notATime (end.getText(), unit);
            // Also catches a negative length, since that puts the end before the start.
            if (*e < *s)
                return tr ("The end lies before the start.");
            // Limits the range to 0 and length, with the end never below the start. For a length
            // of 100, 90 to 130 becomes 90 to 100, and 120 to 130 becomes an empty range at 100.
            const auto a = juce::jlimit<juce::int64> (0, length, *s);
            if (continuation)
                continuation ({ a, juce::jlimit<juce::int64> (a, length, *e) });
            return juce::String();
        };
        FormPanel::launch (std::move (form));
    }
}

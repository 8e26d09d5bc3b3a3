/*
 * Builds two forms that ask for times as text and hand them back as sample counts. Both format and
 * parse with the caller's sample rate and the context's current time unit, and call the caller's
 * function only after the entry passes their checks. The selection form also links its three
 * fields, so that editing one rewrites another. The context is captured by reference and must
 * outlive the form.
 */
#include "controls/dialogs/TimeForms.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/FormComponent.h"

namespace varn
{
    namespace
    {
        /** A + B held to the 64-bit range: a 19-digit entry saturates instead of wrapping. */
        juce::int64 saturatingAdd (juce::int64 a, juce::int64 b)
        {
            // Overflow needs both numbers to have the same sign, so the sign of b tells which
            // limit was passed: the maximum plus 1 stays the maximum.
            juce::int64 sum = 0;
            if (__builtin_add_overflow (a, b, &sum))
                return b > 0 ? std::numeric_limits<juce::int64>::max() : std::numeric_limits<juce::int64>::min();
            return sum;
        }
    }

    void askForDuration (const juce::String& title, const juce::String& label, AppContext& context, double sampleRate,
                         juce::int64 initial, std::function<void (juce::int64)> onValue, bool isTime)
    {
        auto form = std::make_unique<FormComponent>();
        auto& field = form->addField (label, TimeFormat::toString (initial, sampleRate, context.timeUnit));
        form->addTimeUnits (context, [sampleRate] { return sampleRate; }, { &field });
        form->finish ([&context, &field, sampleRate, isTime, onValue = std::move (onValue)]
        {
            // The unit is read when this callback runs, so the text is parsed in the unit chosen
            // by then, not the one the form opened with.
            const auto unit = context.timeUnit;
            const auto value = TimeFormat::fromString (field.getText(), sampleRate, unit);
            // The empty result is tested before it is dereferenced. Zero is a valid time but not a
            // valid duration; negative values are refused for both.
            if (! value || *value < 0 || (*value == 0 && ! isTime))
            {
                if (isTime)
                    showError (tr ("Invalid Time"), tr ("Varn couldn't understand that time, in {0}.", TimeFormat::getUnitName (unit)));
                else
                    showError (tr ("Invalid Duration"),
                               tr ("Varn couldn't understand that duration, in {0}.", TimeFormat::getUnitName (unit)));
                return false;
            }
            // Calling an empty std::function would throw, so a caller may pass none.
            if (onValue)
                onValue (*value);
            return true;
        }, nullptr);
        launchForm (std::move (form), title);
    }

    void askForSelection (AppContext& context, double sampleRate, juce::int64 length, juce::Range<juce::int64> range,
                          std::function<void (juce::Range<juce::int64>)> onSet, SelectionField field)
    {
        auto form = std::make_unique<FormComponent>();
        const auto text = [&context, sampleRate] (juce::int64 v) { return TimeFormat::toString (v, sampleRate, context.timeUnit); };
        auto& start = form->addField (tr ("Start"), text (range.getStart()));
        auto& end = form->addField (tr ("End"), text (range.getEnd()));
        auto& span = form->addField (tr ("Length"), text (range.getLength()));
        form->addTimeUnits (context, [sampleRate] { return sampleRate; }, { &start, &end, &span });

        // One flag for all three: a field the coupling writes does not couple again.
        auto coupling = std::make_shared<bool> (false);
        // Returns an empty optional for text it can't read, which the handlers below take as a
        // sign to leave the other fields alone.
        const auto parse = [&context, sampleRate] (juce::TextEditor& e) { return TimeFormat::fromString (e.getText(), sampleRate, context.timeUnit); };
        // The lambdas share ownership of the flag, so it lives as long as the handlers that test
        // it, after this function has returned.
        const auto write = [coupling, text] (juce::TextEditor& e, juce::int64 v)
        {
            *coupling = true;
            e.setText (text (v), false);
            *coupling = false;
        };
        // Start and length determine the end. With start 1000 and length 500 the end is 1500;
        // changing the start to 1200 keeps the length and moves the end to 1700. The result may
        // lie past the document, which is checked only on submission.
        const auto moveEnd = [coupling, parse, write, &start, &end, &span]
        {
            if (*coupling)
                return;
            const auto s = parse (start), l = parse (span);
            if (s && l)
                write (end, saturatingAdd (*s, *l));
        };
        start.onTextChange = moveEnd;
        span.onTextChange = moveEnd;
        end.onTextChange = [coupling, parse, write, &start, &end, &span]
        {
            if (*coupling)
                return;
            const auto s = parse (start), e = parse (end);
            // Editing the end changes the length and leaves the start: start 1200 and end 2000
            // give 800. An end before the start, as can happen halfway through typing, leaves the
            // old length.
            if (s && e && *e >= *s)
                write (span, *e - *s);
        };

        form->finish ([&context, &start, &end, sampleRate, length, onSet = std::move (onSet)]
        {
            const auto unit = context.timeUnit;
            const auto s = TimeFormat::fromString (start.getText(), sampleRate, unit);
            const auto e = TimeFormat::fromString (end.getText(), sampleRate, unit);
            // Together these tests keep both ends within 0 to length. For a length of 1000, 0 to
            // 1000 and the empty range 400 to 400 pass, while 400 to 1001 fails. The length field
            // is not read here.
            if (! s || ! e || *s < 0 || *e > length || *s > *e)
            {
                showError (tr ("Invalid Selection"),
                           tr ("The start and end must be times within the document, in {0}, with the start no later than the end.",
                               TimeFormat::getUnitName (unit)));
                return false;
            }
            if (onSet)
                onSet ({ *s, *e });
            return true;
        }, nullptr);

        // A SafePointer becomes null when its editor is deleted, so the delayed call below can
        // tell if the form closed first.
        juce::Component::SafePointer<juce::TextEditor> focused (field == SelectionField::end      ? &end
                                                                : field == SelectionField::length ? &span
                                                                                                  : &start);
        launchForm (std::move (form), tr ("Set Selection"));
        // Focus waits 50 ms because a component can take it only once it is showing.
        juce::Timer::callAfterDelay (50, [focused]
        {
            if (focused != nullptr && focused->isShowing())
            {
                focused->grabKeyboardFocus();
                // With the whole text selected, typing replaces the old value.
                focused->selectAll();
            }
        });
    }
}

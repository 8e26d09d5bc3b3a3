/*
 * Turns typed text into normalised parameter values and back, going by the texts the parameters
 * themselves display. Setting looks up the parameter by a loosely matched name, works out the
 * value in read and changes the parameter only once that has succeeded. A choice is matched
 * against the texts of its steps; a number is handed to the parameter's own parser and, if the
 * text shown for the result disagrees, searched for by halving the range. Listing changes and
 * describing a processor go the other way through write, and no state is kept between calls.
 */
#include "plugins/PluginSettings.h"

#include "document/Localization.h"

#include <cfloat>
#include <cmath>
#include <optional>

namespace varn
{
    namespace
    {
        juce::String looseForm (const juce::String& text)
        {
            return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
        }

        // The parameter's value strings. JUCE's VST3 host lists none for any parameter, so a
        // discrete one of a few steps is given the texts of its steps, so that its modes can be
        // named as on any other plug-in.
        juce::StringArray valueStrings (const juce::AudioProcessorParameter& p)
        {
            auto strings = p.getAllValueStrings();
            const int steps = p.getNumSteps();
            // At least two steps keep the division by steps - 1 away from zero, and the upper
            // limit keeps a finely stepped parameter from being listed as a choice. Three steps
            // are asked for their texts at 0, 0.5 and 1.
            if (strings.isEmpty() && (p.isDiscrete() || p.isBoolean()) && steps >= 2 && steps <= 128)
                for (int i = 0; i < steps; ++i)
                    strings.add (p.getText ((float) i / (float) (steps - 1), 256));
            return strings;
        }

        // A discrete parameter with more than 128 steps and no value strings of its own counts as
        // a number, so read and write take their numeric path for it.
        bool isChoice (const juce::AudioProcessorParameter& p)
        {
            return (p.isDiscrete() || p.isBoolean()) && ! valueStrings (p).isEmpty();
        }

        juce::String numberPrefix (const juce::String& text, const char* characters)
        {
            return text.initialSectionContainingOnly (characters);
        }

        bool hasDigit (const juce::String& text) { return text.containsAnyOf ("0123456789"); }

        // Reads the number a text starts with: "-18.0 dB" gives -18 and "2.5 kHz" gives 2500. A
        // text such as "-inf dB" has no digit in its prefix and gives none, which callers must
        // handle.
        std::optional<double> readNumber (const juce::String& text)
        {
            const auto t = text.trim();
            const auto n = numberPrefix (t, "+-.0123456789");
            if (! hasDigit (n))
                return std::nullopt;
            double x = n.getDoubleValue();
            if (t.substring (n.length()).trim().startsWithIgnoreCase ("k"))
                x *= 1000.0;
            return x;
        }

        // The tolerance allows for rounding in the displayed text: 0.5 percent of x, but at least
        // 0.051, just over what rounding to one decimal can lose. For x = 4 a text of "4.05" still
        // passes; for x = 1000 anything from 995 to 1005 does.
        bool shows (const juce::String& text, double x)
        {
            const auto n = readNumber (text);
            return n.has_value() && std::abs (*n - x) <= juce::jmax (std::abs (x) * 0.005, 0.051);
        }

        bool nearlyEqual (double a, double b)
        {
            // Infinities are compared directly, because subtracting two equal ones gives NaN and
            // every comparison below would then fail.
            if (std::isinf (a) || std::isinf (b))
                return a == b;
            const double difference = std::abs (a - b);
            // The relative tolerance shrinks to nothing near zero, so the DBL_MIN test covers that
            // case.
            return difference <= DBL_MIN || difference <= juce::jmax (std::abs (a), std::abs (b)) * DBL_EPSILON;
        }

        juce::String textOf (const juce::AudioProcessorParameter& p, float value) { return p.getText (value, 64); }

        // The normalised value whose text shows x, where the parameter's own parser missed it.
        float correct (const juce::AudioProcessorParameter& p, float v, double x)
        {
            // The search needs a number at both ends and some distance between them. With an end
            // such as "-inf", or the same number at both, the parser's value v is kept.
            const auto lo = readNumber (textOf (p, 0.0f)), hi = readNumber (textOf (p, 1.0f));
            if (! lo || ! hi || nearlyEqual (*lo, *hi))
                return v;

            if (x <= juce::jmin (*lo, *hi) || x >= juce::jmax (*lo, *hi))
            {
                const bool towardsLow = x <= juce::jmin (*lo, *hi);
                // The range may fall as the value rises, so the end is picked by its number. With
                // -60 to 0, x = -70 is towards the low number and gives 0; with 10 down to 1, x =
                // 20 is towards the high number and also gives 0, the end that shows 10.
                const float end = (towardsLow == (*lo <= *hi)) ? 0.0f : 1.0f;
                const double endNumber = end == 0.0f ? *lo : *hi;
                // The parser's value is kept if it already displays the same number as the end.
                return shows (textOf (p, v), endNumber) ? v : end;
            }

            double a = 0.0, b = 1.0, na = *lo, nb = *hi;
            // Halves the range, keeping the half whose end numbers enclose x, which works for
            // rising and falling ranges alike. With 0 to 100 in a straight line and x = 30, the
            // middle shows 50, so b becomes 0.5; the next middle shows 25, so a becomes 0.25.
            // Forty halvings go beyond the resolution of a float.
            for (int step = 0; step < 40; ++step)
            {
                const double m = (a + b) / 2.0;
                const auto nm = readNumber (textOf (p, (float) m));
                // A midpoint without a number leaves no way to choose a half, so the parser's
                // value stands.
                if (! nm)
                    return v;
                if ((x >= juce::jmin (na, *nm) && x <= juce::jmax (na, *nm)))
                {
                    b = m;
                    nb = *nm;
                }
                else
                {
                    a = m;
                    na = *nm;
                }
            }
            const auto numberA = readNumber (textOf (p, (float) a)), numberB = readNumber (textOf (p, (float) b));
            // Displayed numbers may move in steps, so the two last neighbours can show different
            // ones; the closer is taken, and b when they are equally close.
            const bool lower = numberA && numberB && std::abs (*numberA - x) < std::abs (*numberB - x);
            const float candidate = (float) (lower ? a : b);
            // The search assumes that the numbers only rise or only fall. Checking the text once
            // more keeps a wrong turn, or a number that no value displays, from replacing the
            // parser's value.
            return shows (textOf (p, candidate), x) ? candidate : v;
        }
    }

    //==============================================================================
    juce::AudioProcessorParameter* PluginSettings::find (juce::AudioProcessor& processor, const juce::String& name)
    {
        const auto wanted = looseForm (name);
        for (auto* p : processor.getParameters())
            if (looseForm (p->getName (256)) == wanted)
                return p;
        return nullptr;
    }

    bool PluginSettings::set (juce::AudioProcessor& processor, const juce::String& name, const juce::String& text, juce::String& error)
    {
        auto* p = find (processor, name);
        if (p == nullptr)
        {
            // The message lists every parameter name, so that the caller can correct the one
            // given.
            juce::StringArray names;
            for (auto* param : processor.getParameters())
                names.add (param->getName (256).quoted());
            error = tr ("{0} has no setting {1}. Its settings are {2}.", processor.getName().quoted(), name.quoted(),
                        names.joinIntoString (", "));
            return false;
        }
        const auto value = read (*p, name, text, error);
        if (! value)
            return false;
        // This is the only place that changes the parameter, and it comes after every check, so a
        // failed call leaves the plug-in as it was.
        p->setValueNotifyingHost (*value);
        return true;
    }

    std::optional<float> PluginSettings::read (const juce::AudioProcessorParameter& parameter, const juce::String& name,
                                               const juce::String& text, juce::String& error)
    {
        const auto& p = parameter;
        // Quotes come off because getChanged puts them around choices, and its texts have to be
        // readable here. Trimming first brings the quotes to the ends of the text.
        const auto t = text.trim().unquoted();
        if (isChoice (p))
        {
            const auto choices = valueStrings (p);
            int index = -1;
            for (int i = 0; i < choices.size(); ++i)
                if (looseForm (choices[i]) == looseForm (t))
                    index = i;
            // The switch's own texts are tried first; the common words for off and on apply only
            // when none of those matched.
            if (index < 0 && p.isBoolean())
            {
                const auto lower = t.toLowerCase();
                if (lower == "off" || lower == "no" || lower == "false" || lower == "0")
                    index = 0;
                else if (lower == "on" || lower == "yes" || lower == "true" || lower == "1")
                    index = 1;
            }
            if (index < 0)
            {
                error = tr ("{0} is one of {1}, not {2}.", name.quoted(), choices.joinIntoString (", "), t.quoted());
                return {};
            }
            // Choices are spread evenly over 0 to 1, so the third of five gives 2 / 4 = 0.5. A
            // single choice gives 0, as there would be nothing to divide by.
            return choices.size() < 2 ? 0.0f : (float) index / (float) (choices.size() - 1);
        }

        const auto n = numberPrefix (t, "+-.0123456789");
        if (! hasDigit (n))
        {
            error = tr ("{0} needs a number, not {1}.", name.quoted(), t.quoted());
            return {};
        }
        double x = n.getDoubleValue();
        const auto unit = t.substring (n.length()).trim().toLowerCase();
        if (unit.startsWith ("k"))
            x *= 1000.0;
        if (unit.startsWith (":"))
        {
            // "4:1" gives 4 / 1 = 4 and "1:2" gives 0.5. The divisor may carry no sign, and a
            // missing or zero one is refused before the division.
            const auto divisor = numberPrefix (unit.substring (1).trim(), ".0123456789");
            const double d = hasDigit (divisor) ? divisor.getDoubleValue() : 0.0;
            if (! (d > 0.0))
            {
                error = tr ("{0} needs a ratio such as 4:1 or 1:2, not {1}.", name.quoted(), t.quoted());
                return {};
            }
            x /= d;
        }

        // The parser is given the plain number, with thousands and ratios already worked out, so
        // it need not understand "2.5k" or "4:1". The limits hold its answer to the normalised
        // range.
        float v = juce::jlimit (0.0f, 1.0f, p.getValueForText (juce::String (x)));
        if (! shows (textOf (p, v), x))
            v = correct (p, v, x);
        // The value may still display something other than x, when correct found no better one;
        // that is not reported as an error.
        return v;
    }

    juce::String PluginSettings::write (juce::AudioProcessorParameter& parameter, float value, bool& choice)
    {
        choice = isChoice (parameter);
        const auto t = textOf (parameter, value).trim();
        if (choice)
            return t;
        const auto label = parameter.getLabel().trim();
        // The label is added only when the text lacks it, so "-18.0 dB" doesn't get a second unit.
        // A ratio that already has a colon, such as "1:2", is left alone, while "4.0" with the
        // label ":1" becomes "4.0:1" without a space.
        if ((label == ":1" && t.contains (":")) || label.isEmpty() || t.endsWithIgnoreCase (label))
            return t;
        if (label == ":1")
            return t + ":1";
        return t + " " + label;
    }

    PluginSettings::Changes PluginSettings::getChanged (juce::AudioProcessor& processor)
    {
        Changes changes;
        for (auto* p : processor.getParameters())
        {
            // The difference is taken between normalised values, and the small margin keeps float
            // rounding from counting as a change.
            if (! p->isAutomatable() || std::abs (p->getValue() - p->getDefaultValue()) < 1.0e-5f)
                continue;
            bool choice = false;
            const auto text = write (*p, p->getValue(), choice);
            changes.emplace_back (p->getName (256), choice ? text.quoted() : text);
        }
        return changes;
    }

    juce::String PluginSettings::describe (juce::AudioProcessor& processor)
    {
        juce::StringArray lines;
        for (auto* p : processor.getParameters())
        {
            bool choice = false;
            auto line = p->getName (256).quoted() + ": " + write (*p, p->getValue(), choice);
            // The range is found by writing the texts of 0 and 1, so a parameter that falls as its
            // value rises is listed from its high number to its low one.
            if (choice)
                line << " (one of " << valueStrings (*p).joinIntoString (", ") << ")";
            else
                line << " (" << write (*p, 0.0f, choice) << " to " << write (*p, 1.0f, choice)
                     << "; default " << write (*p, p->getDefaultValue(), choice) << ")";
            lines.add (line);
        }
        return lines.joinIntoString ("\n");
    }
}

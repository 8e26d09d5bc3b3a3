/*
 * Converts the values of the script language between text and numbers: times, lengths, numbers
 * with units, track lists and curves, along with cleaned and quoted names and an edit distance
 * between words. parseTime turns text into a sample count and gives nothing for text it can't
 * read; formatTime and formatLength go the other way, and formatLength checks its own text through
 * parseTime. Number output here goes through formatNumber, for the most part by way of withUnit.
 * What outlives a call is the list of standard rates and the edit distance's work rows, kept per
 * thread.
 */
#include "document/NumberText.h"
#include "processing/ParameterCurve.h"
#include "script/Script.h"
#include "script/ScriptReader.h"

#include <cmath>
#include <limits>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // Signs, spaces and exponents fail, and so does a lone dot, which holds no digit.
        bool isDigitsAndDots (const juce::String& text)
        {
            return text.isNotEmpty() && text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789");
        }

        std::optional<int64> secondsToSamples (double seconds, double sampleRate)
        {
            // NaN and infinity have to be refused before the cast, which is undefined for them.
            // The upper limit keeps the product well inside 64 bits at audio sample rates.
            if (! std::isfinite (seconds) || seconds < 0.0 || seconds > 10000000.0)
                return {};
            return (int64) std::round (seconds * sampleRate);
        }

        /** n from 0 in bijective base 26: A to Z, then AA, AB ... */
        juce::String lettersFor (int64 n, bool lower)
        {
            juce::String letters;
            // The n - 1 in both places is what makes the count run from Z to AA, as there is no
            // zero digit. For n = 27 the loop starts at 28: 27 % 26 gives B, then n becomes 1 and
            // gives A in front, so "AB".
            for (++n; n > 0; n = (n - 1) / 26)
                letters = juce::String::charToString ((juce::juce_wchar) ((lower ? 'a' : 'A') + (n - 1) % 26)) + letters;
            return letters;
        }
    }

    //==============================================================================
    std::optional<int64> Script::parseTime (const juce::String& input, double sampleRate, std::optional<int64> length)
    {
        const auto text = input.trim().toLowerCase();
        if (sampleRate <= 0.0 || text.isEmpty())
            return {};

        if (text.endsWith ("% of length"))
        {
            const auto number = text.upToFirstOccurrenceOf ("%", false, false).trim();
            // A share needs a length to be taken of, so without one the text is not a time.
            if (! isDigitsAndDots (number) || ! length)
                return {};
            const auto share = number.getDoubleValue();
            if (share > 100.0)
                return {};
            // 25% of a length of 1000 samples gives 250.
            return (int64) std::round (share * (double) *length / 100.0);
        }

        if (text.containsChar (':'))
        {
            auto parts = juce::StringArray::fromTokens (text, ":", "");
            // Two parts are minutes and seconds, three are hours, minutes and seconds. An empty
            // part, as in ":30", fails the digit test below.
            if (parts.size() < 2 || parts.size() > 3)
                return {};
            for (auto& part : parts)
                if (! isDigitsAndDots (part))
                    return {};
            double seconds = 0.0;
            // Each further part moves the earlier ones up by 60: "1:02:03.5" goes 1, 62, 3723.5
            // seconds. Parts above 59 are accepted, so "0:90" is 90 seconds.
            for (auto& part : parts)
                seconds = seconds * 60.0 + part.getDoubleValue();
            return secondsToSamples (seconds, sampleRate);
        }

        const auto tokens = scriptdetail::tokenise (text);
        scriptdetail::Reader reader (tokens);
        const auto amount = scriptdetail::takeAmount (reader);
        // One amount must use up the whole text; anything after it makes the text no time.
        if (! amount || ! reader.done())
            return {};
        const auto value = amount->value;
        if (amount->unit == "samples")
        {
            // Sample counts must be whole, so a fraction is refused rather than rounded. The limit
            // also keeps the value where a double holds whole numbers exactly.
            if (value < 0.0 || value >= 1.0e12 || value != std::round (value))
                return {};
            return (int64) value;
        }
        if (amount->unit == "ms")
            return secondsToSamples (value / 1000.0, sampleRate);
        if (amount->unit == "s")
            return secondsToSamples (value, sampleRate);
        if (amount->unit == "min")
            return secondsToSamples (value * 60.0, sampleRate);
        return {};
    }

    juce::String Script::formatTime (int64 samples, double sampleRate)
    {
        const auto seconds = sampleRate > 0.0 ? (double) samples / sampleRate : 0.0;
        const auto whole = (int64) std::floor (seconds);
        auto fraction = juce::String (seconds - (double) whole, 6);
        // A fraction just below 1 can round up to a full second at six decimals. The time is then
        // printed again from the next whole second, so that the carry reaches minutes and hours.
        if (fraction == "1.000000")
            return formatTime ((int64) std::round ((double) (whole + 1) * sampleRate), sampleRate);

        // Keeps the dot and drops trailing zeros: "0.500000" becomes ".5". A whole second leaves a
        // lone dot, which is cleared below.
        fraction = fraction.fromFirstOccurrenceOf (".", true, false).trimCharactersAtEnd ("0");
        if (fraction == ".")
            fraction = {};

        // Minutes get two digits once there are hours before them: 3723.5 seconds print as
        // "1:02:03.5", 63 seconds as "1:03".
        const auto minutes = juce::String ((whole / 60) % 60).paddedLeft ('0', whole >= 3600 ? 2 : 1);
        const auto secs = juce::String (whole % 60).paddedLeft ('0', 2);
        const auto hours = whole >= 3600 ? juce::String (whole / 3600) + ":" : juce::String();
        return hours + minutes + ":" + secs + fraction;
    }

    juce::String Script::formatLength (int64 samples, double sampleRate)
    {
        if (sampleRate > 0.0)
        {
            const auto seconds = std::round ((double) samples / sampleRate * 1.0e6) / 1.0e6;
            const auto text = scriptdetail::formatNumber (seconds);
            // Seconds are used when they read back as exactly the same sample count: 22050 samples
            // at 44100 give "0.5 s". When rounding would move the length, the count itself is
            // printed.
            if (parseTime (text + " s", sampleRate, {}) == samples)
                return text + " s";
        }
        return juce::String (samples) + " samples";
    }

    // Replaces the first # and the zeros right after it; the zeros set the least width. "Take #00"
    // with start "7" and index 2 gives "Take 09". Later # signs stay as they are, and a pattern
    // without one comes back unchanged.
    juce::String Script::numberedName (const juce::String& pattern, const juce::String& start, int index)
    {
        const auto hash = pattern.indexOfChar ('#');
        if (hash < 0)
            return pattern;
        auto end = hash + 1;
        while (pattern[end] == '0')
            ++end;
        const auto zeros = end - hash - 1;

        juce::String replacement;
        // A start of one ASCII letter counts in letters and keeps its case: "c" with index 1 gives
        // "d". Other letters are kept out because their distance from A means nothing here. The
        // width is not applied to letters.
        if (start.length() == 1 && juce::CharacterFunctions::isLetter (start[0]) && start[0] < 128)
        {
            const auto lower = juce::CharacterFunctions::isLowerCase (start[0]);
            replacement = lettersFor ((int64) index + (int64) (juce::CharacterFunctions::toUpperCase (start[0]) - 'A'), lower);
        }
        else
        {
            // A start too long for a number counts as none, rather than wrapping.
            replacement = juce::String ((int64) index + scriptdetail::digitsValue (start.trim()).value_or (0));
            // The width pads and does not cut: a number with more digits than zeros is kept whole.
            if (replacement.length() < zeros)
                replacement = replacement.paddedLeft ('0', zeros);
        }
        return pattern.substring (0, hash) + replacement + pattern.substring (end);
    }

    //==============================================================================
    juce::String scriptdetail::formatNumber (double x, int decimals)
    {
        return NumberText::withDecimals (x, decimals);
    }

    int scriptdetail::decimalsForStep (double step)
    {
        // Three decimals is the floor and ten the ceiling: a step of 0.5 gives 3, 0.0001 gives 4.
        // A step of zero or below stays at 3.
        int decimals = 3;
        // The step's own decimals, allowing for its binary rounding (0.0001 is 0.000099999...).
        while (decimals < 10 && step > 0.0 && std::abs (step * std::pow (10.0, decimals) - std::round (step * std::pow (10.0, decimals))) > 1.0e-6)
            ++decimals;
        return decimals;
    }

    juce::String scriptdetail::withUnit (double x, const juce::String& unit, int decimals)
    {
        if (unit.isEmpty())
            return formatNumber (x, decimals);
        // A percent sign and ratio units stay attached, as in "50%" and "4:1"; other units get a
        // space, as in "3 dB".
        if (unit == "%" || unit.startsWithChar (':'))
            return formatNumber (x, decimals) + unit;
        return formatNumber (x, decimals) + " " + unit;
    }

    juce::String scriptdetail::clean (juce::String text)
    {
        // Lower case comes first so that "(AI)" is matched too, and the trim last, to take the
        // space it leaves: "Denoise (AI)..." becomes "denoise".
        return text.toLowerCase().replace ("...", "").replace ("(ai)", "").trim();
    }

    juce::String scriptdetail::processName (const ProcessInfo& info)
    {
        return clean (info.title);
    }

    juce::String scriptdetail::parameterName (const ParameterSpec& spec)
    {
        // Cuts at the first bracket, so "Attack (ms)" is called "attack".
        return clean (spec.name.upToFirstOccurrenceOf ("(", false, false));
    }

    juce::String scriptdetail::quoted (const juce::String& text)
    {
        if (text.isEmpty())
            return "\"\"";
        auto result = text;
        // Adds just the outer quotes that are missing, so text already in quotes is not quoted
        // twice. Quotes inside the text are left alone.
        if (! result.startsWithChar ('"'))
            result = "\"" + result;
        // The length test keeps a lone quote mark from counting as both the opening and the
        // closing one.
        if (result.length() < 2 || ! result.endsWithChar ('"'))
            result += "\"";
        return result;
    }

    const juce::StringArray& scriptdetail::getStandardRates()
    {
        static const juce::StringArray rates { "8000", "11025", "16000", "22050", "24000", "32000",
                                               "44100", "48000", "88200", "96000", "176400", "192000" };
        return rates;
    }

    juce::String scriptdetail::describeTracks (const juce::var& list, const juce::String& noun)
    {
        if (list.toString() == "all" && ! list.isArray())
            return "all tracks";
        if (list.toString() == "none" && ! list.isArray())
            return "no tracks";
        juce::StringArray items;
        if (const auto* array = list.getArray())
        {
            // A list holding just the number -1 means the last track. The string test comes first
            // so that a name is not converted to a number.
            if (array->size() == 1 && ! array->getReference (0).isString() && (int) array->getReference (0) == -1)
                return "the last track";
            for (const auto& item : *array)
                items.add (item.isString() ? quoted (item.toString()) : juce::String ((int64) item));
        }
        return noun + (items.size() == 1 ? " " : "s ") + items.joinIntoString (", ");
    }

    juce::String scriptdetail::curveText (const ParameterCurve& curve, const juce::String& unit)
    {
        // A curve that doesn't change is written as one value, and one without points as 0;
        // otherwise it reads like "0 dB at 0% then -6 dB at 100%".
        if (curve.points.empty() || curve.isFlat())
            return withUnit (curve.points.empty() ? 0.0 : curve.points.front().second, unit);
        juce::StringArray points;
        for (const auto& [time, value] : curve.points)
            points.add (withUnit (value, unit) + " at " + formatNumber (time * 100.0) + "%");
        return points.joinIntoString (" then ");
    }

    // Points are split at "|", not at the "then" that curveText writes. "-6 dB at 0% | 0 dB at
    // 100%" gives -6 at time 0 and 0 at time 1.
    ParameterCurve scriptdetail::curveFromText (const juce::String& text)
    {
        ParameterCurve curve;
        for (const auto& point : juce::StringArray::fromTokens (text, "|", {}))
        {
            const auto t = point.trim();
            if (t.isEmpty())
                continue;
            const auto value = t.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
            const auto at = t.lastIndexOf (" at ");
            // A point without " at " sits at the start, and percentages outside 0 to 100 are
            // clamped.
            const auto time = at >= 0 ? juce::jlimit (0.0, 1.0, t.substring (at + 4).getDoubleValue() / 100.0) : 0.0;
            curve.points.emplace_back (time, value);
        }
        // Through the curve's own text: sorted, and spanning 0 to 1.
        return ParameterCurve::fromVar (curve.toString(), 0.0);
    }

    double scriptdetail::numberIn (const ScriptStep& step, const char* key, double fallback)
    {
        if (! step.params.contains (key))
            return fallback;
        // Takes the number ahead of the unit, "6 dB" as 6. The fallback is for a missing key: a
        // value that doesn't start with a number reads as 0.
        return step.params[key].toString().trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    }

    int scriptdetail::editDistance (const juce::String& a, const juce::String& b)
    {
        const auto aText = a.toUTF32(), bText = b.toUTF32();
        // UTF-32 makes each element one code point, so an accented letter outside ASCII isn't
        // counted as several edits. The largest int as limit means no early stop in practice.
        return editDistance (CodePoints (aText.getAddress()), CodePoints (bText.getAddress()), std::numeric_limits<int>::max());
    }

    int scriptdetail::editDistance (CodePoints a, CodePoints b, int atLeast)
    {
        // Row by row. The distance is at least the difference in length, and no later row's
        // smallest entry is below this row's, so either bound ends the work early.
        const auto n = b.size();
        // A result equal to atLeast means that much or more: lengths 3 and 8 with a limit of 3
        // return 3 without any rows.
        if ((size_t) std::abs ((long long) a.size() - (long long) n) >= (size_t) atLeast)
            return atLeast;
        // The rows keep their capacity between calls, which spares repeated comparisons an
        // allocation, and each thread has its own.
        thread_local std::vector<int> previous, current;
        previous.resize (n + 1);
        current.resize (n + 1);
        // Row zero: reaching the first j letters of b from nothing takes j insertions.
        for (size_t j = 0; j <= n; ++j)
            previous[j] = (int) j;
        int i = 0;
        for (const auto c : a)
        {
            current[0] = ++i;
            auto smallest = current[0];
            for (size_t j = 1; j <= n; ++j)
            {
                // The cheapest of dropping a letter of a, inserting one of b, or replacing one,
                // which is free when they match. "cat" to "cut" costs 1.
                current[j] = std::min ({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (c == b[j - 1] ? 0 : 1) });
                smallest = std::min (smallest, current[j]);
            }
            if (smallest >= atLeast)
                return atLeast;
            // The finished row becomes previous, so the answer is read from there after the loop;
            // with an empty a that is row zero, giving b's length.
            std::swap (previous, current);
        }
        return std::min (previous[n], atLeast);
    }
}

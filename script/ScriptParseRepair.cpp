/*
 * Turns the tokens of a script line into a step for denoising, stem separation, keeping or
 * removing a part, finding tracks or regions, and repairing clicks, silence and loops. A parser
 * takes its opening words first and answers notMine when they don't fit, which leaves the line to
 * the next family in dispatch. Once a line is claimed, bad input ends in c.fail with a message
 * that shows what to write. Commands with a fixed word order finish through c.end, while those
 * with free settings loop until the reader is done, so their settings may come in any order.
 */
#include "script/ScriptParser.h"

namespace varn::scriptdetail
{
    namespace
    {
        /** A length in ms or s, stored in ms or (seconds set) in s; the message, or empty. */
        juce::String takeLength (Reader& r, ScriptStep& step, const char* key, const char* example, bool seconds)
        {
            // The unit is required, so a bare number is refused. The reader isn't put back on
            // failure, because parseFinding gives the line up as soon as a message comes back.
            const auto a = takeAmount (r);
            if (! a || ! (a->unit == "ms" || a->unit == "s"))
                return tr ("A length, e.g. {0}.", inQuotes (example));
            // Both units meet in ms before going to the unit of the key: "1500 ms" with seconds
            // set is stored as "1.5 s", and "2 s" without it as "2000 ms".
            const auto ms = a->unit == "s" ? a->value * 1000.0 : a->value;
            step.params.set (key, seconds ? formatNumber (ms / 1000.0) + " s" : formatNumber (ms) + " ms");
            return {};
        }

        std::optional<double> lengthInMs (Reader& r)
        {
            // Unlike takeLength, a miss puts the reader back where it was, so asking for a length
            // costs nothing when something else stands there. The caller words the message.
            const auto start = r.pos;
            if (const auto a = takeAmount (r); a && (a->unit == "ms" || a->unit == "s"))
                return a->unit == "s" ? a->value * 1000.0 : a->value;
            r.pos = start;
            return {};
        }

        const juce::StringArray& parts()
        {
            // parseStem checks against these to tell "remove vocals" from other lines that begin
            // with "remove".
            static const juce::StringArray names { "vocals", "drums", "bass", "guitar", "piano", "other" };
            return names;
        }
    }

    //==============================================================================
    Outcome parseDenoise (Reader& r, LineContext& c)
    {
        if (! r.take ({ "denoise" }))
            return Outcome::notMine();
        auto step = makeStep ("denoise");
        juce::String material;
        // take tells that one of the two words matched, but not which, so the word is read back
        // from the token just passed. This works because the pattern is one token long.
        if (r.take ({ "music|speech" }))
            material = (*r.tokens)[r.pos - 1].text;
        r.skipCommas();
        // The material is optional: "denoise high quality" passes without one, while "denoise
        // music, high quality" is refused.
        const auto quality = r.take ({ "high", "quality" });
        if (material == "music" && quality)
            return Outcome::of (c.fail (tr ("High quality denoising is for speech.")));
        // An unstated material leaves its key out of the step, whereas quality is stored even when
        // false.
        if (material.isNotEmpty())
            put (step, "material", material);
        put (step, "quality", quality);
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseSeparate (Reader& r, LineContext& c)
    {
        if (! r.take ({ "separate", "into" }))
            return Outcome::notMine();
        // The number may be left out: "separate into stems" means 4.
        int stems = 4;
        bool counted = true;
        if (const auto* t = r.peek(); t != nullptr && ! t->quoted && t->text.isNotEmpty() && t->text.containsOnly ("0123456789"))
        {
            // Digits that digitsValue can't turn into a number leave stems at 0 and counted false,
            // so they end in the same message as a wrong count such as 3.
            const auto n = digitsValue (t->text);
            counted = n.has_value();
            stems = n.value_or (0);
            ++r.pos;
        }
        if (! counted || ! r.take ({ "stems" }) || ! (stems == 2 || stems == 4 || stems == 6))
            return Outcome::of (c.fail (tr ("Separate into how many stems? {0} (4: vocals, drums, bass, other), {1} (and guitar, piano) "
                                            "or {2} (vocals, no vocals).",
                                            "\"separate into stems\"", "\"separate into 6 stems\"", "\"separate into 2 stems\"")));
        r.skipCommas();
        const auto quality = r.take ({ "high", "quality" });
        // Checked after the count is known to be 2, 4 or 6, so this message is about quality
        // alone.
        if (stems == 6 && quality)
            return Outcome::of (c.fail (tr ("High quality separation is for 4 or 2 stems.")));
        auto step = makeStep ("separate stems");
        put (step, "stems", stems);
        put (step, "quality", quality);
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseStem (Reader& r, LineContext& c)
    {
        // The second take runs only when "keep only" didn't match, so from here on keep false
        // means that "remove" was read.
        const auto keep = r.take ({ "keep", "only" });
        if (! keep && ! r.take ({ "remove" }))
            return Outcome::notMine();
        const auto* t = r.peek();
        if (t == nullptr || t->quoted || ! parts().contains (t->text))
        {
            // "remove" also opens commands of other families, so an unknown word after it passes
            // the line on. "keep only" is claimed here, so the user is told which parts exist. A
            // quoted word doesn't count as a part, even if it spells one.
            if (! keep)
                return Outcome::notMine();
            return Outcome::of (c.fail (tr ("Keep only which part? {0}, e.g. {1}.", "vocals, drums, bass, guitar, piano or other", "\"keep only vocals\"")));
        }
        ++r.pos;
        auto step = makeStep ("stem");
        put (step, "part", t->text);
        put (step, "action", keep ? "isolate" : "remove");
        return Outcome::of (c.end (r, std::move (step)));
    }

    //==============================================================================
    Outcome parseFinding (Reader& r, LineContext& c)
    {
        const auto threshold = r.take ({ "threshold" });
        if (! threshold && ! r.take ({ "define", "tracks" }))
            return Outcome::notMine();
        auto step = makeStep (threshold ? "threshold" : "define tracks");
        // The comma expression takes "markers" if it is there and yields "markers" either way, so
        // "threshold above -24 dB" and "threshold markers above -24 dB" give the same kind.
        if (threshold)
            put (step, "kind", r.take ({ "regions" }) ? "regions" : (r.take ({ "markers" }), "markers"));

        // A round either takes a setting or returns with a message, so the loop can't stand still.
        // Commas are skipped before the first setting and after every one, and a repeated setting
        // replaces the earlier value.
        for (r.skipCommas(); ! r.done(); r.skipCommas())
        {
            juce::String error;
            if (r.take ({ "above|below" }))
            {
                // Both words fill the one key "level". The unit is compared in lower case and
                // written back as "dB".
                const auto a = takeAmount (r);
                if (! a || a->unit != "db")
                    return Outcome::of (c.fail (tr ("A level in dB, e.g. {0}.", threshold ? "\"above -24 dB\"" : "\"below -50 dB\"")));
                put (step, "level", formatNumber (a->value) + " dB");
            }
            else if (threshold && r.take ({ "gap" }))
                error = takeLength (r, step, "gap", "gap 200 ms", false);
            else if (! threshold && r.take ({ "silence" }))
                error = takeLength (r, step, "silence", "silence 2 s", true);
            else if (! threshold && r.take ({ "shortest" }))
                error = takeLength (r, step, "shortest", "shortest 10 s", true);
            else
                error = tr ("Varn didn't understand \"{0}\" in \"{1}\".", r.rest(), c.text);
            if (error.isNotEmpty())
                return Outcome::of (c.fail (error));
        }
        // The loop leaves only when the reader is done, so no words can be left over here and
        // c.end isn't needed.
        return Outcome::of (std::move (step));
    }

    Outcome parseSettingsCommands (Reader& r, LineContext& c)
    {
        // The chain relies on a take that doesn't match leaving the reader in place, so that the
        // next pair of words is tried from the start of the line.
        const char* action = r.take ({ "repair", "clicks" }) ? "repair clicks"
                           : r.take ({ "strip", "silence" }) ? "strip silence"
                           : r.take ({ "crossfade", "loop" }) ? "crossfade loop" : nullptr;
        if (action == nullptr)
            return Outcome::notMine();

        auto step = makeStep (action);
        // As a juce::String, the action is compared by its text below; comparing the bare pointers
        // would compare addresses.
        const juce::String kind (action);
        for (r.skipCommas(); ! r.done(); r.skipCommas())
        {
            juce::String error;
            if (kind == "repair clicks")
            {
                if (r.take ({ "amount" }))
                {
                    // The percent sign is optional: "amount 50" and "amount 50%" are both stored
                    // as "50%". Another unit, or a value outside 1 to 100, is refused.
                    const auto a = takeAmount (r);
                    if (! a || ! (a->unit.isEmpty() || a->unit == "%") || ! (a->value >= 1.0 && a->value <= 100.0))
                        return Outcome::of (c.fail (tr ("The amount is 1 to 100%.")));
                    put (step, "amount", formatNumber (a->value) + "%");
                }
                else if (r.take ({ "sensitivity" }))
                {
                    const auto a = takeAmount (r);
                    if (! a || ! (a->value >= 1.0 && a->value <= 10.0))
                        return Outcome::of (c.fail (tr ("Sensitivity is 1 to 10.")));
                    put (step, "sensitivity", formatNumber (a->value));
                }
                else if (r.take ({ "longest" }))
                {
                    // Seconds are not converted here, unlike the lengths read through lengthInMs:
                    // "longest 1 s" is refused.
                    const auto a = takeAmount (r);
                    if (! a || a->unit != "ms")
                        return Outcome::of (c.fail (tr ("The longest click, in ms: e.g. {0}.", "\"longest 2 ms\"")));
                    put (step, "longest", formatNumber (a->value) + " ms");
                }
                else
                    error = tr ("Varn didn't understand \"{0}\" in \"{1}\".", r.rest(), c.text);
            }
            else if (kind == "strip silence")
            {
                if (r.take ({ "below" }))
                {
                    const auto a = takeAmount (r);
                    if (! a || a->unit != "db")
                        return Outcome::of (c.fail (tr ("Silence below how many dB? E.g. {0}.", "\"below -50 dB\"")));
                    put (step, "below", formatNumber (a->value) + " dB");
                }
                else if (r.take ({ "shortest|keep" }))
                {
                    // The matched word is both the key of the setting and the choice of message.
                    // As it is text made at run time, it goes through params.set: put tells keys
                    // apart by the address of a literal.
                    const auto key = (*r.tokens)[r.pos - 1].text;
                    const auto ms = lengthInMs (r);
                    if (! ms)
                        return Outcome::of (c.fail (key == "keep" ? tr ("How much to keep, e.g. {0}.", "\"keep 100 ms\"")
                                                                  : tr ("The shortest silence, e.g. {0}.", "\"shortest 500 ms\"")));
                    step.params.set (key, formatNumber (*ms) + " ms");
                }
                else
                    error = tr ("Varn didn't understand \"{0}\" in \"{1}\".", r.rest(), c.text);
            }
            else
            {
                // The worded settings are tried before the length, which has no word of its own.
                // "crossfade loop 50 ms, equal power" takes two rounds: the first stores the
                // length "50 ms", the second the shape.
                if (r.take ({ "end", "into", "start" }))
                    put (step, "at", "end into start");
                else if (r.take ({ "start", "from", "end" }))
                    put (step, "at", "start from end");
                else if (r.take ({ "both" }))
                    put (step, "at", "both");
                else if (r.take ({ "equal", "power" }))
                    put (step, "shape", "equal power");
                else if (r.take ({ "straight" }))
                    put (step, "shape", "straight");
                else if (const auto ms = lengthInMs (r))
                    put (step, "length", formatNumber (*ms) + " ms");
                else
                    error = tr ("A crossfade's length, e.g. {0}.", "\"crossfade loop 50 ms\"");
            }
            if (error.isNotEmpty())
                return Outcome::of (c.fail (error));
        }
        return Outcome::of (std::move (step));
    }
}

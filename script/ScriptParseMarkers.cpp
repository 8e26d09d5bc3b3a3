/*
 * Turns script lines about markers, regions, loops, renaming and opening or saving files into
 * ScriptSteps. The two entry points try their opening words in a fixed order and answer notMine
 * when none fits. A matching line goes to a helper that reads on from the shared Reader position
 * and puts its values into a step. Bad input ends in c.fail with an example, while a complete
 * command goes through c.end together with the reader. The order of the tests matters, because
 * some openings are the beginning of longer ones.
 */
#include "script/ScriptParser.h"

namespace varn::scriptdetail
{
    namespace
    {
        // Reads an optional "by", then one signed amount. The step keeps number and unit as text,
        // so "nudge markers by -50" is stored as "-50 ms".
        std::optional<ScriptStep> parseNudge (Reader& r, LineContext& c)
        {
            r.take ({ "by" });
            const auto a = takeAmount (r);
            // Falls back to an empty unit when no amount was read, so the limit can be worked out
            // before the test below rejects the missing amount.
            const auto unit = a ? a->unit : juce::String();
            // A bare number is written as milliseconds but limited as the other units are.
            const auto limit = unit == "ms" ? 36000000.0 : 36000.0;
            // The limit is written as "not within" so that a NaN fails too. "40000 ms" passes,
            // since it is under 36000000, while a bare "40000" is over 36000 and is refused.
            if (! a || ! (unit.isEmpty() || unit == "ms" || unit == "s" || unit == "samples") || ! (std::abs (a->value) <= limit))
                return c.fail (tr ("Nudge the markers by how much, earlier (-) or later? E.g. {0}.", "\"nudge markers by -50 ms\""));
            auto step = makeStep ("nudge markers");
            put (step, "by", formatNumber (a->value) + " " + (unit.isEmpty() ? juce::String ("ms") : unit));
            return c.end (r, std::move (step));
        }

        // Reads the parts in one fixed order: what to rename, the quoted name, then the optional
        // "from" and "containing". A part given out of that order is left unread for c.end to deal
        // with.
        std::optional<ScriptStep> parseRename (Reader& r, LineContext& c)
        {
            juce::String what;
            if (r.take ({ "markers|regions" }))
            {
                // take has already moved past the word, so the alternative that matched is the
                // token just before the position.
                what = (*r.tokens)[r.pos - 1].text;
                // Both nouns are stored in one spelling, so "regions and markers" gives the same
                // step as "markers and regions".
                if (r.take ({ "and", "markers|regions" }))
                    what = "markers and regions";
            }
            // The name is read only after a noun was found, so a missing noun and a missing name
            // end in the same message.
            const auto name = what.isNotEmpty() ? r.takeQuoted() : std::nullopt;
            if (! name || name->trim().isEmpty())
                return c.fail (tr ("Rename markers or regions to what? E.g. {0} (# is the number; #00 pads it to 2 digits).",
                                   "rename markers \"Take #\" from 1"));
            auto step = makeStep ("rename");
            put (step, "what", what);
            put (step, "name", *name);
            if (r.take ({ "from" }))
            {
                // Only peeks, because the start may be bare or quoted: from 1 and from "A" are
                // both accepted.
                const auto* t = r.peek();
                const auto from = t != nullptr ? t->text.trim() : juce::String();
                // containsOnly is true for an empty string, so the emptiness test is what refuses
                // a "from" with nothing after it. A sign or a decimal point is refused as well.
                const auto digits = from.isNotEmpty() && from.containsOnly ("0123456789");
                // isLetter also accepts letters outside ASCII; the comparison with 128 narrows
                // this to A-Z and a-z.
                const auto letter = from.length() == 1 && juce::CharacterFunctions::isLetter (from[0]) && from[0] < 128;
                if (! digits && ! letter)
                    return c.fail (tr ("Number from a number or a letter: {0}, or {1}.", "from 1", "from \"A\""));
                // The token was only peeked at, so step over it now that it is accepted.
                ++r.pos;
                // Kept as text rather than as a number, so leading zeros such as those in "007"
                // survive.
                put (step, "from", from);
            }
            if (r.take ({ "containing" }))
            {
                const auto containing = r.takeQuoted();
                if (! containing)
                    return c.fail (tr ("Containing what? E.g. {0}.", "containing \"Take\""));
                put (step, "containing", *containing);
            }
            return c.end (r, std::move (step));
        }

        // Tries the tempo form first ("1 beat at 120 bpm") and otherwise reads a plain interval
        // ("5 s"). Both give a "marker" step, told apart by whether it holds "beats" and "bpm" or
        // "interval".
        std::optional<ScriptStep> parseMarkersEvery (Reader& r, LineContext& c)
        {
            // The tempo attempt may use up tokens before it fails, so remember where the interval
            // would start.
            const auto afterEvery = r.pos;
            // The tempo form is settled on only once the number, "beat" and "at" have all been
            // read. After that a bad tempo is an error and no longer falls back to an interval.
            if (const auto beats = takeAmount (r); beats && beats->unit.isEmpty() && r.take ({ "beat|beats" }) && r.take ({ "at" }))
            {
                const auto bpm = takeAmount (r);
                // "bpm" may be left out, may come back as the amount's unit, or may stand as a
                // word of its own; the test below allows for each case.
                if (bpm && bpm->unit.isEmpty())
                    r.take ({ "bpm" });
                if (! bpm || ! (bpm->unit.isEmpty() || bpm->unit == "bpm") || ! (bpm->value >= 20.0 && bpm->value <= 400.0)
                    || ! (beats->value > 0.0))
                    return c.fail (tr ("At what tempo? E.g. {0} (20 to 400 bpm).", "\"markers every 1 beat at 120 bpm\""));
                auto step = makeStep ("marker");
                put (step, "beats", formatNumber (beats->value));
                put (step, "bpm", formatNumber (bpm->value));
                return c.end (r, std::move (step));
            }
            // For "every 5 s" the attempt above read the amount and stopped at its unit, so go
            // back and read the same tokens as a time.
            r.pos = afterEvery;
            const auto interval = takeTime (r);
            // The time is parsed at 48000 only to see that it is above zero; the step stores the
            // text itself. A share of the length is refused, and text that doesn't parse counts as
            // 0 and fails too.
            if (! interval || interval->endsWith ("% of length") || Script::parseTime (*interval, 48000.0, {}).value_or (0) <= 0)
                return c.fail (tr ("Markers every how long? E.g. {0}.", "\"markers every 5 s\""));
            auto step = makeStep ("marker");
            put (step, "interval", *interval);
            return c.end (r, std::move (step));
        }

        // Reads one marker, region or loop with its times written out. The times may be left out,
        // in which case the step has no "time", or no "from" and "to".
        std::optional<ScriptStep> parseSingle (Reader& r, LineContext& c, const juce::String& action)
        {
            ScriptStep step;
            step.action = action;
            if (action == "marker")
            {
                if (r.take ({ "at" }))
                {
                    const auto time = takeTime (r);
                    if (! time)
                        return c.fail (tr ("A marker at when? E.g. {0}.", "\"marker at 1:10\""));
                    put (step, "time", *time);
                }
            }
            else if (const auto from = takeTime (r))
            {
                // The joining word is optional, so "0:10 0:20" reads like "0:10 to 0:20". A start
                // without an end is refused.
                r.take ({ "to|-|until" });
                const auto to = takeTime (r);
                if (! to)
                    return c.fail (tr ("A {0} from when to when? E.g. {1}.", action, inQuotes (action + " 0:10 to 0:20")));
                put (step, "from", *from);
                put (step, "to", *to);
            }
            if (const auto name = r.takeQuoted())
            {
                if (action == "loop")
                    return c.fail (tr ("A loop doesn't have a name."));
                put (step, "name", *name);
            }
            return c.end (r, std::move (step));
        }
    }

    //==============================================================================
    Outcome parseMarkerCommands (Reader& r, LineContext& c)
    {
        // The openings of several words come first. "regions from markers" has to be tested before
        // the single word below, which would take "regions" and leave "from markers" behind.
        if (r.take ({ "nudge", "markers" }))
            return Outcome::of (parseNudge (r, c));
        if (r.take ({ "rename" }))
            return Outcome::of (parseRename (r, c));
        if (r.take ({ "regions", "from", "markers" }))
            return Outcome::of (c.end (r, makeStep ("regions from markers")));
        if (! r.take ({ "marker|region|loop|markers|regions" }))
            return Outcome::notMine();

        const auto word = (*r.tokens)[r.pos - 1].text;
        // The actions are singular: "markers" becomes action "marker" with plural set. "loops"
        // isn't among the accepted words, so a loop is singular here.
        const auto plural = word.endsWithChar ('s');
        const auto action = plural ? word.dropLastCharacters (1) : word;
        if (action == "loop")
            return Outcome::of (parseSingle (r, c, action));

        // Tried before parseSingle, which would take the "at" of "marker at every word" and then
        // fail to find a time.
        if (const auto words = takeWords (r))
        {
            ScriptStep step;
            step.action = action;
            // The plural alone means every match, even when the line doesn't say "every".
            const auto every = words->every || plural;
            put (step, "word", words->word);
            put (step, "every", every);
            if (const auto name = r.takeQuoted())
            {
                if (every)
                    return Outcome::of (c.fail (tr ("Each one is named by its word, so they can't be given a name.")));
                put (step, "name", *name);
            }
            return Outcome::of (c.end (r, std::move (step)));
        }
        // A plural that wasn't followed by words can go on only as "markers every"; a singular may
        // still carry times and a name.
        if (! plural)
            return Outcome::of (parseSingle (r, c, action));
        if (word == "markers" && r.take ({ "every" }))
            return Outcome::of (parseMarkersEvery (r, c));
        return Outcome::of (c.fail (tr ("Markers or regions on what? E.g. {0} or {1}.", "\"markers at every word \"chorus\"\"", "\"markers every 5 s\"")));
    }

    //==============================================================================
    Outcome parseFileCommands (Reader& r, LineContext& c)
    {
        // The message is made only when the file is missing: most lines that reach here have one.
        const auto withFile = [&] (const char* action, const auto& missing) -> Outcome
        {
            // Shared by the file commands: the quoted path must come right after the opening
            // words. The path goes into the step as it was read, with no check here that it
            // exists.
            const auto file = r.takeQuoted();
            if (! file)
                return Outcome::of (c.fail (missing()));
            auto step = makeStep (action);
            put (step, "file", *file);
            // Only "save as" takes words after the path, in either order: a format such as wav and
            // a depth such as 24-bit. The loop stops at the first token that is neither and leaves
            // it to c.end.
            if (juce::String (action) == "save as")
                for (; const auto* t = r.peek(); ++r.pos)
                {
                    if (t->quoted)
                        break;
                    // upToLastOccurrenceOf returns the whole text when "-bit" isn't in it, hence
                    // the separate endsWith test. "24-bit" gives bits "24", while "wav" fails that
                    // test and is stored as the format.
                    const auto bits = t->text.upToLastOccurrenceOf ("-bit", false, false);
                    if (t->text.endsWith ("-bit") && bits.isNotEmpty() && bits.containsOnly ("0123456789"))
                        put (step, "bits", bits);
                    else if (t->text.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"))
                        put (step, "format", t->text);
                    else
                        break;
                }
            return Outcome::of (c.end (r, std::move (step)));
        };

        if (r.take ({ "add", "track", "from" }))
            return withFile ("add track", [] { return tr ("Add a track from which file? Put its path in quotes: {0}.", "add track from \"~/Music/dialog.wav\""); });
        if (r.take ({ "open" }))
            return withFile ("open", [] { return tr ("Open which file? Put its path in quotes: {0}.", "open \"~/Music/take 3.wav\""); });
        // Must come before "save as", which would also match "save as project" and then find the
        // word "project" where it needs a quoted path.
        if (r.take ({ "save", "as", "project" }) || r.take ({ "save", "project", "as" }))
            return withFile ("save as project", [] { return tr ("Save the project as what? Put its path in quotes: {0}.", "save as project \"~/Music/Song.varn\""); });
        if (r.take ({ "save", "as" }))
            return withFile ("save as", [] { return tr ("Save as what? Put its path in quotes: {0}.", "save as \"~/Music/take 3 edit.wav\""); });
        return Outcome::notMine();
    }
}

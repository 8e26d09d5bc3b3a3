/*
 * Parses the mixing lines: volume and pan curves, clearing curves, setting volume or pan, and
 * ducking. Each entry point checks its opening words, answers notMine if they differ, and
 * otherwise returns a finished step or a failure with an example. Values are checked against their
 * ranges here and stored as text with their unit, so a step holds "-6 dB" or "30% left". Pan
 * positions are read by one helper for both the curve and the set command, and the two ducking
 * commands share their settings loop.
 */
#include "script/ScriptParser.h"

namespace varn::scriptdetail
{
    namespace
    {
        /** "center", or N% and a side; none when the words are neither. */
        std::optional<juce::String> takePanPosition (Reader& r, bool& outOfRange)
        {
            // Cleared first because the caller reads it afterwards: it tells a number beyond 0 to
            // 100 apart from words that aren't a position.
            outOfRange = false;
            if (r.take ({ "center" }))
                return juce::String ("center");
            const auto start = r.pos;
            const auto a = takeAmount (r);
            // The percent sign is optional, so "30 left" and "30% left" both give "30% left". A
            // number without a side isn't a position.
            if (a && (a->unit.isEmpty() || a->unit == "%") && r.take ({ "left|right" }))
            {
                const auto side = (*r.tokens)[r.pos - 1].text;
                if (! (a->value >= 0.0 && a->value <= 100.0))
                {
                    // The position isn't put back here, since both callers turn this result into a
                    // failure of the line.
                    outOfRange = true;
                    return {};
                }
                const auto n = formatNumber (a->value);
                // Zero to either side is stored as "center". The test is on the formatted text, so
                // whatever prints as "0" counts as zero.
                return n == "0" ? juce::String ("center") : n + "% " + side;
            }
            // Give back the amount that was read, so the caller finds the reader where the
            // position would have begun.
            r.pos = start;
            return {};
        }

        // Reads settings in any order until the line is used up, writing them into the step as it
        // goes. An empty result means the whole line was understood; otherwise the result is the
        // message, and the caller must drop the step, which may be half filled.
        juce::String takeDuckingSettings (Reader& r, ScriptStep& step, bool mixedAllowed, const juce::String& line)
        {
            for (r.skipCommas(); ! r.done(); r.skipCommas())
            {
                // Only voiceover ducking passes mixedAllowed; for "duck" the word drops through to
                // the unknown-setting message.
                if (mixedAllowed && r.take ({ "mixed" }))
                {
                    put (step, "mixed", true);
                    continue;
                }
                if (r.take ({ "depth" }))
                {
                    const auto a = takeAmount (r);
                    // A bare number is read as dB here, unlike the times below. 0 is allowed and a
                    // positive depth is refused.
                    if (! a || ! (a->unit.isEmpty() || a->unit == "db") || ! (a->value >= -60.0 && a->value <= 0.0))
                        return tr ("How far down, in dB (-60 to 0): e.g. {0}.", "\"depth -18 dB\"");
                    put (step, "depth", formatNumber (a->value) + " dB");
                    continue;
                }
                bool known = false;
                // One pass takes at most one of these settings; the outer loop then skips commas
                // and comes back for the next.
                for (const auto* key : { "attack", "release", "preroll", "postroll", "gap" })
                {
                    if (! r.take ({ key }))
                        continue;
                    known = true;
                    const auto a = takeAmount (r);
                    // A time needs its unit: "attack 0.5" is refused, as it could mean seconds or
                    // milliseconds.
                    if (! a || ! (a->unit == "s" || a->unit == "ms") || ! (a->value >= 0.0))
                        return tr ("The {0} in seconds or ms: e.g. {1}.", key, inQuotes (juce::String (key) + " 0.5 s"));
                    // Stored in seconds whichever unit was typed: for "release 250 ms" the value
                    // formatted is 250 / 1000 = 0.25, followed by " s".
                    step.params.set (key, formatNumber (a->unit == "ms" ? a->value / 1000.0 : a->value) + " s");
                    break;
                }
                if (! known)
                    return tr ("Varn didn't understand \"{0}\" in \"{1}\". Voiceover ducking's settings are {2}.", r.rest(), line,
                               "depth, attack, release, preroll, postroll, gap and mixed");
            }
            return {};
        }

        // Reads one side of "duck X under Y" and stores it under two keys, such as "targetKind"
        // and "target". On failure it returns false with the step untouched, because both keys are
        // set only at the end.
        bool takeDuckRole (Reader& r, ScriptStep& step, const char* role)
        {
            const auto kind = r.take ({ "track" }) ? juce::String ("track") : r.take ({ "channel" }) ? juce::String ("channel") : juce::String();
            juce::var value;
            // Only a track can be given by name. The name is stored as a string and a number as a
            // number, so track "2" and track 2 stay different.
            if (kind == "track")
                if (auto name = r.takeQuoted())
                    value = *name;
            // No name was read, so try a number counted from 1. A quoted token is refused here,
            // which rules out channel "2".
            if (value.isVoid() && kind.isNotEmpty())
                if (const auto* t = r.peek(); t != nullptr && ! t->quoted)
                    if (const auto n = digitsValue (t->text); n && *n > 0)
                    {
                        value = *n;
                        ++r.pos;
                    }
            if (value.isVoid())
                return false;
            step.params.set (juce::String (role) + "Kind", kind);
            step.params.set (role, value);
            return true;
        }
    }

    //==============================================================================
    Outcome parseCurvesAndClear (Reader& r, LineContext& c)
    {
        // Shared ending of both curve commands. valueOf reads one point's value and, when it
        // can't, fills in the message that fails the line.
        const auto curve = [&] (const char* param, const std::function<std::optional<juce::String> (Reader&, juce::String&)>& valueOf)
        {
            juce::Array<juce::var> points;
            if (const auto error = takeCurvePoints (r, points, valueOf); error.isNotEmpty())
                return Outcome::of (c.fail (error));
            auto step = makeStep ("curve");
            put (step, "param", param);
            put (step, "points", points);
            return Outcome::of (c.end (r, std::move (step)));
        };
        if (r.take ({ "volume", "curve" }))
            return curve ("volume", [] (Reader& reader, juce::String& message) -> std::optional<juce::String>
            {
                // A bare number counts as dB. A NaN fails both comparisons and so ends in the
                // message below.
                if (const auto a = takeAmount (reader); a && (a->unit.isEmpty() || a->unit == "db") && a->value >= -96.0 && a->value <= 24.0)
                    return formatNumber (a->value) + " dB";
                message = tr ("Give the volume curve's levels in dB (-96 to +24), e.g. {0}.", "\"volume curve 0:05 -6 dB\"");
                return {};
            });
        if (r.take ({ "pan", "curve" }))
            return curve ("pan", [] (Reader& reader, juce::String& message) -> std::optional<juce::String>
            {
                bool outOfRange = false;
                // outOfRange isn't looked at here: a number over 100 and words that aren't a
                // position get the same message.
                if (auto pan = takePanPosition (reader, outOfRange))
                    return pan;
                message = tr ("Give the pan curve's positions as {0} or {1}, e.g. {2}.", "center", "N% left or right", "\"pan curve 0:05 30% left\"");
                return {};
            });
        if (! r.take ({ "clear" }))
            return Outcome::notMine();

        // Both forms of "clear" fill this one step: a track curve sets "param", an insert sets
        // "slot".
        auto step = makeStep ("clear curve");
        if (r.take ({ "volume|pan", "curve" }))
        {
            // Two words were taken, so the first lies two back. In "clear pan curve" the position
            // is now 3, and token 1 is "pan".
            put (step, "param", (*r.tokens)[r.pos - 2].text);
            return Outcome::of (c.end (r, std::move (step)));
        }
        if (r.take ({ "insert" }))
        {
            const auto slot = takeSlot (r);
            if (! slot || ! r.take ({ "curves" }))
                return Outcome::of (c.fail (tr ("Clear which? E.g. {0}.", "\"clear insert 1 curves\"")));
            put (step, "slot", *slot);
            return Outcome::of (c.end (r, std::move (step)));
        }
        return Outcome::of (c.fail (tr ("Clear which curve? {0}, {1} or {2}.", "\"clear volume curve\"", "\"clear pan curve\"", "\"clear insert 1 curves\"")));
    }

    Outcome parseSet (Reader& r, LineContext& c)
    {
        // Once "set" is taken, the line ends here as a step or a failure, never as notMine. "set
        // insert" must therefore be offered to parseInsertCommands before it gets here.
        if (! r.take ({ "set" }))
            return Outcome::notMine();
        r.take ({ "the" });
        if (r.take ({ "volume" }))
        {
            r.take ({ "to|at" });
            auto step = makeStep ("set volume");
            const auto a = takeAmount (r);
            // A percent runs from 0 to 400, while a bare number is dB. "set volume to 50%" is
            // accepted, but "set volume to 50" is over the +24 dB limit and fails.
            if (a && a->unit == "%" && a->value >= 0.0 && a->value <= 400.0)
                put (step, "level", formatNumber (a->value) + "%");
            else if (a && (a->unit.isEmpty() || a->unit == "db") && a->value >= -96.0 && a->value <= 24.0)
                put (step, "level", formatNumber (a->value) + " dB");
            else
                return Outcome::of (c.fail (tr ("Set the volume to a level in dB (-96 to +24) or a percent, e.g. {0}.", "\"set volume to -6 dB\"")));
            return Outcome::of (c.end (r, std::move (step)));
        }
        if (r.take ({ "pan" }))
        {
            r.take ({ "to|at" });
            r.take ({ "the" });
            bool outOfRange = false;
            const auto pan = takePanPosition (r, outOfRange);
            // Has to be asked before the test for a missing pan, since an out-of-range number
            // leaves pan empty as well.
            if (outOfRange)
                return Outcome::of (c.fail (tr ("Pan from {0} to {1}.", "100% left", "100% right")));
            if (! pan)
                return Outcome::of (c.fail (tr ("Pan to where? E.g. {0} or {1}.", "\"set pan to 30% left\"", "\"set pan to center\"")));
            auto step = makeStep ("set pan");
            put (step, "pan", *pan);
            return Outcome::of (c.end (r, std::move (step)));
        }
        return Outcome::of (c.fail (tr ("Set what? E.g. {0} or {1}.", "\"set volume to -6 dB\"", "\"set pan to 30% left\"")));
    }

    Outcome parseDucking (Reader& r, LineContext& c)
    {
        if (r.take ({ "voiceover", "ducking" }))
        {
            auto step = makeStep ("voiceover ducking");
            if (const auto error = takeDuckingSettings (r, step, true, c.text); error.isNotEmpty())
                return Outcome::of (c.fail (error));
            // No c.end is needed to catch leftover words: the settings loop succeeds only when the
            // reader is done.
            return Outcome::of (std::move (step));
        }
        if (! r.take ({ "duck" }))
            return Outcome::notMine();

        // Made once, since a bad target and a bad guide give the same message.
        const auto which = tr ("Which track or channel? E.g. {0} (tracks by number or \"name\").", "\"duck channel 2 under channel 1\"");
        auto step = makeStep ("duck");
        if (! takeDuckRole (r, step, "target"))
            return Outcome::of (c.fail (which));
        if (! r.take ({ "under" }))
            return Outcome::of (c.fail (tr ("Duck it under what? E.g. {0} or {1}.", "\"duck channel 2 under channel 1\"",
                                            "\"duck track \"Music\" under track \"Host\"\"")));
        if (! takeDuckRole (r, step, "guide"))
            return Outcome::of (c.fail (which));
        // The settings follow the guide, as in "duck channel 2 under channel 1, depth -18 dB".
        // Nothing is filled in for a setting that is left out.
        if (const auto error = takeDuckingSettings (r, step, false, c.text); error.isNotEmpty())
            return Outcome::of (c.fail (error));
        return Outcome::of (std::move (step));
    }
}

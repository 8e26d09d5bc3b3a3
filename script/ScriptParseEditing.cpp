/*
 * Parses the editing commands of a script line, one function per kind of command. Each first
 * checks the opening words and answers notMine when the line belongs to another parser. After that
 * it reads its arguments from the reader, puts them into a ScriptStep by name and finishes through
 * the line context, or fails with a message showing an example. Several commands are rewritten as
 * a "process" step with computed settings, such as transposing and changing speed. A parser may
 * have taken words before it answers notMine, so the next one must start from the beginning of the
 * line.
 */
#include "script/ScriptParser.h"

namespace varn::scriptdetail
{
    namespace
    {
        // A number without a unit counts as dB. Units are compared in lower case.
        bool isLevelUnit (const juce::String& unit)   { return unit.isEmpty() || unit == "db"; }
    }

    //==============================================================================
    Outcome parseSelect (Reader& r, LineContext& c)
    {
        if (! r.take ({ "select" }))
            return Outcome::notMine();
        auto step = makeStep ("select");

        // The forms are tried in turn, and the first that matches finishes the line. The plain
        // time range comes last because it has no keyword of its own.
        if (const auto tracks = takeTracks (r))
        {
            put (step, "kind", "tracks");
            put (step, "tracks", *tracks);
            return Outcome::of (c.end (r, std::move (step)));
        }
        if (const auto channels = takeChannels (r))
        {
            put (step, "kind", "channels");
            put (step, "channels", *channels);
            return Outcome::of (c.end (r, std::move (step)));
        }
        if (const auto words = takeWords (r))
        {
            // A selection is a single stretch, so asking for every occurrence of a word is an
            // error here, though parseDeleteWords accepts it.
            if (words->every)
                return Outcome::of (c.fail (tr ("Only one stretch can be selected: {0} selects where it's first said.",
                                                "\"select the word \"...\"\"")));
            put (step, "kind", "word");
            put (step, "word", words->word);
            return Outcome::of (c.end (r, std::move (step)));
        }
        if (r.take ({ "all" }) || r.take ({ "none" }))
        {
            // The token just before the reader's position is the one taken, which tells "all" from
            // "none".
            put (step, "kind", (*r.tokens)[r.pos - 1].text);
            return Outcome::of (c.end (r, std::move (step)));
        }
        // Optional, and taken only after takeWords has had its turn, because "select the word"
        // needs its "the" intact.
        r.take ({ "the" });
        if (r.take ({ "first|last" }))
        {
            // Read before takeTime moves the position on; afterwards pos - 1 would be part of the
            // length.
            const auto kind = (*r.tokens)[r.pos - 1].text;
            const auto length = takeTime (r);
            if (! length)
                return Outcome::of (c.fail (tr ("How much to select? E.g. {0}.", "\"select the first 3 seconds\"")));
            put (step, "kind", kind);
            put (step, "length", *length);
            return Outcome::of (c.end (r, std::move (step)));
        }
        if (r.take ({ "region" }))
        {
            const auto name = r.takeQuoted();
            if (! name)
                return Outcome::of (c.fail (tr ("Which region? E.g. {0} (its name in quotes).", "select region \"Chorus\"")));
            put (step, "kind", "region");
            put (step, "name", *name);
            return Outcome::of (c.end (r, std::move (step)));
        }

        const auto from = takeTime (r);
        // The "to" may be left out, and the second time is tried only when the first was found.
        // Either one missing gives the same error.
        r.take ({ "to" });
        const auto to = from ? takeTime (r) : std::nullopt;
        if (! from || ! to)
            return Outcome::of (c.fail (tr ("Select from when to when? E.g. {0}.", "\"select 0:00 to 0:03\"")));
        put (step, "kind", "range");
        put (step, "from", *from);
        put (step, "to", *to);
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseGoTo (Reader& r, LineContext& c)
    {
        if (! r.take ({ "go", "to" }))
            return Outcome::notMine();
        auto step = makeStep ("go to");
        // "the" is matched together with "start" or "end", never on its own, so that "go to the
        // word" reaches takeWords whole. The step ends up with exactly one of time, marker or
        // word.
        if (r.take ({ "start" }) || r.take ({ "the", "start" }))
            put (step, "time", "0:00");
        else if (r.take ({ "end" }) || r.take ({ "the", "end" }))
            put (step, "time", "end");
        else if (r.take ({ "marker" }))
        {
            const auto name = r.takeQuoted();
            if (! name)
                return Outcome::of (c.fail (tr ("Which marker? E.g. {0}.", "go to marker \"Verse\"")));
            put (step, "marker", *name);
        }
        else if (const auto words = takeWords (r))
        {
            // The cursor can be in one place, so "every" is refused as it is in parseSelect.
            if (words->every)
                return Outcome::of (c.fail (tr ("Go to one place: {0} goes to where it's first said.", "\"go to the word \"...\"\"")));
            put (step, "word", words->word);
        }
        else if (const auto time = takeTime (r))
            put (step, "time", *time);
        else
            return Outcome::of (c.fail (tr ("Go to when? E.g. {0}.", "\"go to 1:10\"")));
        return Outcome::of (c.end (r, std::move (step)));
    }

    //==============================================================================
    Outcome parseInsertSilence (Reader& r, LineContext& c)
    {
        if (! r.take ({ "insert", "silence" }))
            return Outcome::notMine();
        // There is no default length: a bare "insert silence" is an error.
        const auto length = takeTime (r);
        if (! length)
            return Outcome::of (c.fail (tr ("How much silence? E.g. {0}.", "\"insert silence 2 seconds\"")));
        auto step = makeStep ("insert silence");
        put (step, "length", *length);
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseMix (Reader& r, LineContext& c)
    {
        if (! r.take ({ "mix" }))
            return Outcome::notMine();
        // A bare "mix" means 50%.
        double amount = 50.0;
        if (const auto a = takeAmount (r))
        {
            if (! (a->unit.isEmpty() || a->unit == "%"))
                return Outcome::of (c.fail (tr ("Mix the clipboard in at a percent of its level, e.g. {0}.", "\"mix 50%\"")));
            // Out of range amounts are clamped, not refused: "mix 150%" becomes 100. Units other
            // than percent have already failed.
            amount = juce::jlimit (0.0, 100.0, a->value);
        }
        auto step = makeStep ("mix");
        put (step, "amount", amount);
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseDeleteExceptAudio (Reader& r, LineContext& c)
    {
        // Needs all three words, so that other lines starting with "delete" are left to their own
        // parsers.
        if (! r.take ({ "delete", "except", "audio" }))
            return Outcome::notMine();
        return Outcome::of (c.end (r, makeStep ("delete except audio")));
    }

    Outcome parseDeleteWords (Reader& r, LineContext& c)
    {
        if (! r.take ({ "delete|silence" }))
            return Outcome::notMine();
        // Kept now, since takeWords moves the position that pos - 1 depends on.
        const auto action = (*r.tokens)[r.pos - 1].text;
        const auto words = takeWords (r);
        // Not an error: without a word phrase, the line may be another command that starts with
        // "delete" or "silence".
        if (! words)
            return Outcome::notMine();
        ScriptStep step;
        step.action = action;
        put (step, "word", words->word);
        // Stored for both forms, so the step says whether one occurrence or all of them are meant.
        put (step, "every", words->every);
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseTranspose (Reader& r, LineContext& c)
    {
        if (! r.take ({ "transpose" }))
            return Outcome::notMine();
        const auto up = r.take ({ "up" });
        // Tested only when "up" wasn't there, so the two can't both be set. With neither, the
        // nearest key is used.
        const auto down = ! up && r.take ({ "down" });
        std::optional<int> from, to;
        if (r.take ({ "from" }))
            from = takeKey (r);
        // The second key is read only after a first key and a "to"; any gap ends in the one error
        // below.
        if (from && r.take ({ "to" }))
            to = takeKey (r);
        if (! from || ! to)
            return Outcome::of (c.fail (tr ("Transpose from which key to which? E.g. {0} (or {1}; neither: the nearest).",
                                            "\"transpose up from C to E\"", "down")));
        // Adding 12 keeps the remainder from going negative, so with keys numbered 0 to 11, d is 0
        // to 11 semitones upwards.
        const auto d = (*to - *from + 12) % 12;
        // From C to G, d is 7: up gives 7, down gives -5, and neither gives -5 as the nearer. A d
        // of 6 goes up. For the same key, up and down move a whole octave (12 or -12), while
        // neither leaves the pitch at 0.
        const auto shift = up ? (d == 0 ? 12 : d) : down ? d - 12 : (d < 7 ? d : d - 12);
        auto step = makeStep ("process");
        put (step, "process", "change pitch and duration");
        put (step, "pitch", juce::String (shift) + " semitones");
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseChangeSpeed (Reader& r, LineContext& c)
    {
        if (! r.take ({ "change", "speed", "to" }))
            return Outcome::notMine();
        const auto a = takeAmount (r);
        // Written as "not within the range" so that NaN is refused too. It also keeps zero out of
        // the division below.
        if (! a || ! (a->unit.isEmpty() || a->unit == "%") || ! (a->value >= 25.0 && a->value <= 400.0))
            return Outcome::of (c.fail (tr ("Change the speed to a percent of now, from 25% to 400%, e.g. {0}.", "\"change speed to 110%\"")));
        auto step = makeStep ("process");
        put (step, "process", "change pitch and duration");
        // Speed and length are inverse percentages, so the product is 10000: a speed of 200% gives
        // a length of 50%, and 25% gives 400%. Pitch isn't put in the step, so it stays at the
        // process's default.
        put (step, "length", formatNumber (10000.0 / a->value) + "%");
        return Outcome::of (c.end (r, std::move (step)));
    }

    //==============================================================================
    Outcome parseNormalize (Reader& r, LineContext& c)
    {
        if (! r.take ({ "normalize|normalise" }))
            return Outcome::notMine();

        // The RMS form is a separate process, so it must be split off before the peak form below
        // looks for a level.
        if (r.take ({ "rms|(rms)" }))
        {
            auto step = makeStep ("process");
            put (step, "process", "normalize (rms)");
            // The first "rms" chose the process; this one is the name of its setting, as in
            // "normalize (rms) rms level to -18 dB". Both this and "to" may be left out.
            r.take ({ "rms", "level" });
            r.take ({ "to" });
            // Without an amount the setting is left out of the step, and paramsFromStep then
            // supplies the default.
            if (const auto a = takeAmount (r); a && isLevelUnit (a->unit))
                put (step, "rms level", formatNumber (a->value) + " dB");
            r.skipCommas();
            // The ceiling is optional and may follow a comma, with or without "peak" before it.
            if (r.take ({ "ceiling" }) || r.take ({ "peak", "ceiling" }))
                if (const auto a = takeAmount (r))
                    put (step, "peak ceiling", formatNumber (a->value) + " dB");
            return Outcome::of (c.end (r, std::move (step)));
        }

        r.take ({ "to" });
        auto step = makeStep ("normalize");
        const auto a = takeAmount (r);
        // A bare "normalize" goes to full scale.
        if (! a)
            put (step, "level", "0 dB");
        else if (a->unit == "%")
        {
            // Zero is refused as well as anything above 100. The percentage stays a percentage in
            // the step, the same two forms that lineFor writes.
            if (! (a->value > 0.0 && a->value <= 100.0))
                return Outcome::of (c.fail (tr ("Normalize to between 0 and 100%.")));
            put (step, "level", formatNumber (a->value) + "%");
        }
        else if (isLevelUnit (a->unit))
        {
            // Zero itself is allowed. The negated test also turns NaN away.
            if (! (a->value <= 0.0))
                return Outcome::of (c.fail (tr ("Normalizing above 0 dB would clip. Normalize to 0 dB or less.")));
            put (step, "level", formatNumber (a->value) + " dB");
        }
        else
            return Outcome::of (c.fail (tr ("Normalize to a level in dB or percent, e.g. {0} or {1}.", "\"normalize to -1 dB\"", "\"normalize to 90%\"")));
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseGain (Reader& r, LineContext& c)
    {
        // "gain envelope" is another command, so it is declined before anything is taken. A quoted
        // "envelope" doesn't count as that keyword.
        if (const auto* second = r.peek (1); second != nullptr && ! second->quoted && second->text == "envelope")
            return Outcome::notMine();
        if (! r.take ({ "gain" }))
            return Outcome::notMine();
        const auto a = takeAmount (r);
        // Unlike normalizing, a gain has no default amount, and infinite values are refused.
        if (! a || ! isLevelUnit (a->unit) || ! std::isfinite (a->value))
            return Outcome::of (c.fail (tr ("By how many dB? E.g. {0}.", "\"gain +3 dB\"")));
        auto step = makeStep ("process");
        put (step, "process", "change gain");
        put (step, "gain", formatNumber (a->value) + " dB");
        return Outcome::of (c.end (r, std::move (step)));
    }

    Outcome parseFade (Reader& r, LineContext& c)
    {
        if (! r.take ({ "fade", "in|out" }))
            return Outcome::notMine();
        auto step = makeStep ("process");
        put (step, "process", "fade " + (*r.tokens)[r.pos - 1].text);
        juce::StringArray words;
        // Takes the rest of the line as the shape. With no tokens left over, the step can be
        // returned without going through the line context's end.
        for (; ! r.done(); ++r.pos)
            words.add (r.peek()->text);
        // Hyphens become spaces, so "equal-power" and "s-curve" match the unhyphenated names in
        // the list below.
        const auto shape = words.joinIntoString (" ").replaceCharacter ('-', ' ');
        // No shape was given, so none is put in the step and the process's default applies.
        if (shape.isEmpty())
            return Outcome::of (std::move (step));
        if (! juce::StringArray { "linear", "equal power", "exponential", "s curve" }.contains (shape))
            return Outcome::of (c.fail (tr ("A fade's shape is {0}.", "linear, equal power, exponential or s-curve")));
        put (step, "shape", shape);
        return Outcome::of (std::move (step));
    }

    Outcome parseSampleRate (Reader& r, LineContext& c)
    {
        if (! r.take ({ "convert|modify", "sample", "rate" }))
            return Outcome::notMine();
        // Three words were just taken, so pos - 3 is "convert" or "modify". It must be read before
        // "to" moves the position.
        const auto action = (*r.tokens)[r.pos - 3].text + " sample rate";
        r.take ({ "to" });
        const auto a = takeAmount (r);
        if (! a)
            return Outcome::of (c.fail (tr ("To what rate? E.g. {0}.", "\"convert sample rate to 44100\"")));
        // "44.1 kHz" becomes 44100, while a bare 44.1 is read as Hz and fails the range test
        // below.
        const auto rate = a->unit == "khz" ? a->value * 1000.0 : a->value;
        if (! (rate >= 1000.0 && rate <= 768000.0))
            return Outcome::of (c.fail (tr ("Sample rates are between 1000 and 768000 Hz.")));
        ScriptStep step;
        step.action = action;
        put (step, "rate", rate);
        return Outcome::of (c.end (r, std::move (step)));
    }
}

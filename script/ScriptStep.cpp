/*
 * Turns a step's action and its named values back into one line of script text. toText first takes
 * off the values that wrap an action, padding and then the word it is applied to, by printing a
 * copy without them and adding their phrase at the end. What is left goes to the select form, then
 * to the word forms, then down a chain of tests on the action, where the first match returns. An
 * action that matches none prints as it stands. The helpers hold no state: they read the step and
 * build strings.
 */
#include "script/ScriptStep.h"

#include "script/Script.h"

namespace varn
{
    namespace
    {
        using scriptdetail::formatNumber;
        using scriptdetail::quoted;

        // Commas stand between the parts but not after the head: "strip silence" with "a 1" and "b
        // 2" gives "strip silence a 1, b 2". With no parts the head comes back without a trailing
        // space.
        juce::String joined (const juce::String& head, const juce::StringArray& parts)
        {
            return parts.isEmpty() ? head : head + " " + parts.joinIntoString (", ");
        }

        /** "name" value, the value quoted when the setting says so. */
        juce::String settingsText (const juce::var& settings)
        {
            juce::StringArray parts;
            // getArray gives null for a value that is no array, so a step without settings yields
            // empty text, which callers test before they add a comma.
            if (const auto* list = settings.getArray())
                for (const auto& setting : *list)
                {
                    const auto value = setting["value"].toString();
                    // The setting's name is quoted in each case, its value by its own flag: "Mode"
                    // "Warm" beside "Gain" 3 dB.
                    parts.add (quoted (setting["setting"].toString()) + " " + ((bool) setting["quoted"] ? quoted (value) : value));
                }
            return parts.joinIntoString (", ");
        }

        // Each point prints as its time, a space and its value, with commas between points: "0 s
        // -6 dB, 2 s 0 dB". Anything but an array gives empty text.
        juce::String pointsText (const juce::var& points)
        {
            juce::StringArray parts;
            if (const auto* list = points.getArray())
                for (const auto& point : *list)
                    parts.add (point["time"].toString() + " " + point["value"].toString());
            return parts.joinIntoString (", ");
        }

        // Walks a fixed list of keys, not the step's own order, so two ducking steps with the same
        // values print the same line however they were set.
        juce::StringArray duckingParts (const ScriptStep& step)
        {
            juce::StringArray parts;
            for (const auto* key : { "depth", "attack", "release", "preroll", "postroll", "gap" })
                if (step.params.contains (key))
                    parts.add (juce::String (key) + " " + step.params[key].toString());
            // Presence is what counts here; the value stored under "mixed" is not read.
            if (step.params.contains ("mixed"))
                parts.add ("mixed");
            return parts;
        }

        // One side of a duck step, from two values: the role itself and its kind, stored under the
        // role's name with "Kind" added. With "targetKind" as "track" and "target" as 2 the result
        // is "track 2".
        juce::String duckRole (const ScriptStep& step, const char* role)
        {
            const auto& value = step.params[role];
            // A string is a name and gets quotes; anything else prints as a whole number.
            return step.params[juce::Identifier (juce::String (role) + "Kind")].toString() + " "
                   + (value.isString() ? quoted (value.toString()) : juce::String ((juce::int64) value));
        }

        /** Every parameter but the skipped one as key and value, in the step's order. */
        juce::StringArray keyedParts (const ScriptStep& step, const char* skip = nullptr)
        {
            juce::StringArray parts;
            for (const auto& p : step.params)
                if (skip == nullptr || p.name.toString() != skip)
                    parts.add (p.name.toString() + " " + p.value.toString());
            return parts;
        }

        // Gain, fades and RMS normalizing have short forms of their own. The other processes print
        // as their name followed by their parameters.
        juce::String processLine (const ScriptStep& step)
        {
            const auto param = [&step] (const char* key) { return step.params[key].toString(); };
            const auto name = param ("process");
            if (name == "change gain")
            {
                // Reads the number ahead of the first space, so "3 dB" gives 3; the unit is
                // written again below as dB.
                const auto x = param ("gain").upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
                // The plus sign needs a positive gain that also prints as something other than 0,
                // so a tiny gain that rounds away reads "gain 0 dB" and not "gain +0 dB". Negative
                // numbers bring their own sign.
                return "gain " + juce::String (x > 0.0 && formatNumber (x) != "0" ? "+" : "") + formatNumber (x) + " dB";
            }
            // A linear shape is left out, so a fade with no shape and one set to linear print the
            // same line.
            if (name == "fade in" || name == "fade out")
                return step.params.contains ("shape") && param ("shape") != "linear" ? name + " " + param ("shape") : name;
            if (name == "normalize (rms)")
            {
                juce::String line ("normalize rms");
                if (step.params.contains ("rms level"))
                    line << " to " << param ("rms level");
                if (step.params.contains ("peak ceiling"))
                    line << ", ceiling " << param ("peak ceiling");
                return line;
            }
            // The "process" value is skipped because it is already the head of the line.
            return joined (name, keyedParts (step, "process"));
        }

        // The kind chooses the form. A kind that matches none of the tests, or none at all, prints
        // as a range from "from" to "to".
        juce::String selectLine (const ScriptStep& step)
        {
            const auto param = [&step] (const char* key) { return step.params[key].toString(); };
            const auto kind = param ("kind");
            if (kind == "all" || kind == "none")
                return "select " + kind;
            if (kind == "first" || kind == "last")
                return "select the " + kind + " " + param ("length");
            if (kind == "region")
                return "select region " + quoted (param ("name"));
            if (kind == "word")
                return "select the word " + quoted (param ("word"));
            if (kind == "tracks")
                return "select " + scriptdetail::describeTracks (step.params["tracks"], "track");
            if (kind == "channels")
                return "select " + scriptdetail::describeTracks (step.params["channels"], "channel");
            return "select " + param ("from") + " to " + param ("to");
        }

        /** The line of a step whose own target is where words are said; empty when the
            action has no word form. */
        juce::String wordLine (const ScriptStep& step)
        {
            // "every" with an empty word stands for the filler words; without "every" the word is
            // quoted even when empty. So "delete" gives "delete every filler word", "delete every
            // word "um"" or "delete the word "um"".
            const auto word = step.params["word"].toString();
            const auto every = (bool) step.params["every"];
            // Each form starts with its own space, so the lines below append it directly.
            const auto target = every ? (word.isEmpty() ? juce::String (" every filler word") : " every word " + quoted (word))
                                      : " the word " + quoted (word);
            const auto namePart = step.params.contains ("name") ? " " + quoted (step.params["name"].toString()) : juce::String();
            const auto& a = step.action;
            if (a == "go to")
                return "go to the word " + quoted (word);
            if (a == "marker")
                return (every ? "markers" : "marker") + juce::String (" at") + target + namePart;
            if (a == "region")
                return (every ? "regions" : "region") + juce::String (" on") + target + namePart;
            if (a == "delete" || a == "silence")
                return a + target;
            // Empty tells toText to go on to the plain form of the action.
            return {};
        }
    }

    // The order of the tests matters: wrappers come off first, and special forms of an action
    // stand above its general one. A new form that shares its action with an existing branch has
    // to go above that branch to be reached.
    juce::String ScriptStep::toText() const
    {
        // Padding is taken off before the word phrase, so it ends up last on the line: the inner
        // call adds " on the word ..." and this one adds " padded by ..." after it.
        if (params.contains ("padBefore") || params.contains ("padAfter"))
        {
            // The step is a plain value, so removing from the copy leaves this step as it was.
            // Both keys must go, or the inner call would come back here without end.
            auto inner = *this;
            inner.params.remove ("padBefore");
            inner.params.remove ("padAfter");
            const auto before = params["padBefore"].toString();
            const auto after = params["padAfter"].toString();
            juce::String padding;
            // Equal sides print once: "50 ms" on both gives "padded by 50 ms". With "50 ms" before
            // and "20 ms" after it reads "padded by 50 ms before, 20 ms after", and a side without
            // a value is left out.
            if (before == after)
                padding = before;
            else
            {
                juce::StringArray parts;
                if (before.isNotEmpty())
                    parts.add (before + " before");
                if (after.isNotEmpty())
                    parts.add (after + " after");
                padding = parts.joinIntoString (", ");
            }
            return inner.toText() + " padded by " + padding;
        }

        // Here the word says where some other action is applied, as in "gain +3 dB on the word
        // "hello"". The key differs from "word", which belongs to actions with a word form of
        // their own.
        if (params.contains ("onWord"))
        {
            auto inner = *this;
            inner.params.remove ("onWord");
            inner.params.remove ("onEvery");
            // An empty word means the filler words whatever "onEvery" holds.
            const auto word = params["onWord"].toString();
            const auto phrase = word.isEmpty() ? juce::String (" on every filler word")
                                               : ((bool) params["onEvery"] ? " on every word " : " on the word ") + quoted (word);
            return inner.toText() + phrase;
        }

        const auto param = [this] (const char* key) { return params[key].toString(); };
        const auto& a = action;

        if (a == "select")
            return selectLine (*this);
        // Actions that carry a word but have no word form give an empty line here and fall through
        // to the branches below.
        if (params.contains ("word") || params.contains ("every"))
            if (const auto line = wordLine (*this); line.isNotEmpty())
                return line;

        // Carries its own leading space, so it can be appended whether or not there is a name.
        const auto namePart = params.contains ("name") ? " " + quoted (param ("name")) : juce::String();

        // Interval and beats are tested before the plain marker branch further down, which would
        // print these steps without their spacing.
        if (a == "marker" && params.contains ("interval"))
            return "markers every " + param ("interval");
        // The singular is chosen by comparing text, so it takes exactly "1": "markers every 1 beat
        // at 120 bpm", but "markers every 4 beats at 120 bpm".
        if (a == "marker" && params.contains ("beats"))
            return "markers every " + param ("beats") + (param ("beats") == "1" ? " beat" : " beats") + " at " + param ("bpm") + " bpm";
        if (a == "nudge markers")
            return "nudge markers by " + param ("by");
        if (a == "rename")
        {
            auto line = "rename " + param ("what") + " " + quoted (param ("name"));
            if (params.contains ("from"))
            {
                const auto from = param ("from");
                // A start made of digits alone stays bare, as in "from 07", leading zeros
                // included; a letter or an empty start is quoted.
                line << " from " << (from.isNotEmpty() && from.containsOnly ("0123456789") ? from : quoted (from));
            }
            if (params.contains ("containing"))
                line << " containing " << quoted (param ("containing"));
            return line;
        }
        if (a == "plug-in")
        {
            auto line = "plug-in " + quoted (param ("name"));
            // The comma is written with the settings, so a plug-in without any ends at its quoted
            // name.
            if (const auto settings = settingsText (params["settings"]); settings.isNotEmpty())
                line << ", " << settings;
            return line;
        }
        if (a == "set volume")
            return "set volume to " + param ("level");
        if (a == "insert plug-in")
        {
            auto line = "insert " + param ("slot") + " " + quoted (param ("name"));
            if (const auto settings = settingsText (params["settings"]); settings.isNotEmpty())
                line << ", " << settings;
            return line;
        }
        if (a == "set insert")
            return "set insert " + param ("slot") + " " + settingsText (params["settings"]);
        if (a == "remove insert" || a == "bypass insert" || a == "unbypass insert")
            return a + " " + param ("slot");
        if (a == "insert curve")
            return "insert " + param ("slot") + " curve " + quoted (param ("setting")) + " " + pointsText (params["points"]);
        if (a == "curve")
            return param ("param") + " curve " + pointsText (params["points"]);
        // A slot clears the curves of that insert, "clear insert 2 curves"; without one the line
        // names a single parameter's curve.
        if (a == "clear curve")
            return params.contains ("slot") ? "clear insert " + param ("slot") + " curves" : "clear " + param ("param") + " curve";
        if (a == "separate stems")
        {
            const auto stems = (int) params["stems"];
            // Four stems is the unnumbered form, "separate into stems"; another count is spelled
            // out, as in "separate into 2 stems".
            return "separate into " + (stems == 4 ? juce::String ("stems") : juce::String (stems) + " stems")
                   + ((bool) params["quality"] ? ", high quality" : "");
        }
        // Whatever is not "isolate" reads as removal.
        if (a == "stem")
            return (param ("action") == "isolate" ? "keep only " : "remove ") + param ("part");
        if (a == "denoise")
            return "denoise" + (params.contains ("material") ? " " + param ("material") : juce::String())
                   + ((bool) params["quality"] ? ", high quality" : "");
        if (a == "set pan")
            return "set pan to " + param ("pan");
        // A "go to" with a word has already returned through wordLine, which leaves a marker or a
        // time.
        if (a == "go to")
            return params.contains ("marker") ? "go to marker " + quoted (param ("marker")) : "go to " + param ("time");
        if (a == "insert silence")
            return "insert silence " + param ("length");
        if (a == "mix")
            return "mix " + formatNumber ((double) params["amount"]) + "%";
        if (a == "marker")
            return (params.contains ("time") ? "marker at " + param ("time") : juce::String ("marker")) + namePart;
        // The presence of "from" decides whether the range is printed, and "to" is then read with
        // it; without it the line is the action and its name, if it has one.
        if (a == "region" || a == "loop")
            return a + (params.contains ("from") ? " " + param ("from") + " to " + param ("to") : juce::String()) + namePart;
        if (a == "normalize")
            return "normalize to " + param ("level");
        if (a == "convert sample rate" || a == "modify sample rate")
            return a + " to " + formatNumber ((double) params["rate"]);
        if (a == "crossfade loop")
        {
            juce::StringArray parts;
            // These values are printed without their keys, so their fixed order is what tells them
            // apart.
            for (const auto* key : { "length", "at", "shape" })
                if (params.contains (key))
                    parts.add (param (key));
            return joined (a, parts);
        }
        if (a == "voiceover ducking")
            return joined (a, duckingParts (*this));
        // Reads as "duck track 2 under track 1 depth 12 dB, attack 10 ms": target first, then
        // guide, then the settings.
        if (a == "duck")
            return joined ("duck " + duckRole (*this, "target") + " under " + duckRole (*this, "guide"), duckingParts (*this));
        // Both actions share their settings, but the level reads "above" for a threshold and
        // "below" for defining tracks. A threshold without a kind prints as "threshold markers".
        if (a == "threshold" || a == "define tracks")
        {
            const auto tracks = a == "define tracks";
            juce::StringArray parts;
            if (params.contains ("level"))
                parts.add ((tracks ? "below " : "above ") + param ("level"));
            for (const auto* key : { "gap", "silence", "shortest" })
                if (params.contains (key))
                    parts.add (juce::String (key) + " " + param (key));
            const auto head = tracks ? juce::String ("define tracks")
                                     : "threshold " + (params.contains ("kind") ? param ("kind") : juce::String ("markers"));
            return joined (head, parts);
        }
        // These print each of their values as key and value, in the order they were set.
        if (a == "repair clicks" || a == "strip silence")
            return joined (a, keyedParts (*this));
        if (a == "process")
            return processLine (*this);
        if (a == "open")
            return "open " + quoted (param ("file"));
        if (a == "add track")
            return "add track from " + quoted (param ("file"));
        if (a == "save as project")
            return "save as project " + quoted (param ("file"));
        // Format and bits are optional and independent; with both the line reads like "save as
        // "mix.wav" wav 24-bit".
        if (a == "save as")
            return "save as " + quoted (param ("file")) + (params.contains ("format") ? " " + param ("format") : juce::String())
                   + (params.contains ("bits") ? " " + param ("bits") + "-bit" : juce::String());
        return a;
    }
}

/*
 * Parses the lines that run plug-ins, edit the insert slots or run a built-in process by name, and
 * holds takeSlot and takeCurvePoints, which the mixing commands use as well. Plug-in settings
 * aren't known here, so their names must be quoted and their values are kept as text. Built-in
 * processes are looked up in the registry, whose parameter specs decide how each value is read,
 * checked and written. A per-thread index of the registry's names makes that lookup quick. Commas
 * separate settings, and a value without quotes runs to the next comma.
 */
#include "script/ScriptParser.h"

#include "processing/ParameterCurve.h"
#include "processing/ProcessRegistry.h"

#include <cmath>
#include <map>

namespace varn::scriptdetail
{
    namespace
    {
        // The insert chain's slot count; scripts link no plug-in host, so it is kept here.
        constexpr int numSlots = 8;

        // Makes one entry of a step's settings list. The returned var holds the reference-counted
        // object, so nothing has to delete it. When quoted has no value the property is left out
        // altogether, which parsePlugIn uses for bare values.
        juce::var settingObject (const juce::String& name, const juce::String& value, std::optional<bool> quoted)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("setting", name);
            object->setProperty ("value", value);
            if (quoted)
                object->setProperty ("quoted", *quoted);
            return juce::var (object);
        }

        /** The tokens up to the next unquoted ",", quoted ones written back in quotes. */
        juce::String valueRun (Reader& r, bool respellUnits)
        {
            juce::StringArray words;
            // Stops at the comma without taking it; the callers skip it afterwards. A comma inside
            // quotes belongs to the value.
            for (; ! r.done(); ++r.pos)
            {
                const auto& token = *r.peek();
                if (! token.quoted && token.text == ",")
                    break;
                auto word = token.quoted ? quoted (token.text) : token.text;
                // Only a token that is exactly a unit is respelled, so "-6 db" read as two tokens
                // becomes "-6 dB". Quoted text stays as typed.
                if (respellUnits && ! token.quoted)
                {
                    if (word == "db")        word = "dB";
                    else if (word == "hz")   word = "Hz";
                    else if (word == "khz")  word = "kHz";
                    else if (word == "lufs") word = "LUFS";
                }
                words.add (word);
            }
            // "padded by", "on the word" and "on every word" end a line's command wherever they
            // stand once the line is written out with its spaces, so a bare value can't hold them.
            const auto run = words.joinIntoString (" ");
            // The added spaces let a clause match at the very start or end of the run, and keep it
            // from matching part of a longer word: "on the wordy" is not caught.
            const auto spaced = " " + run.toLowerCase() + " ";
            for (const auto* clause : { " padded by ", " on the word ", " on every word ", " on every filler word " })
                if (spaced.contains (clause))
                    return {};
            return run;
        }

        /** A plug-in setting's value: one quoted text, or the words up to the next comma. */
        std::optional<juce::String> takePluginValue (Reader& r)
        {
            // Quoted text is taken as it stands, with no change to its units and no check for the
            // clauses that valueRun refuses.
            if (auto text = r.takeQuoted())
                return text;
            const auto value = valueRun (r, true);
            if (value.isEmpty())
                return {};
            return value;
        }

        /** Settings as "Name" value pairs; the message of a failure, or empty. */
        juce::String takeSettings (Reader& r, juce::Array<juce::var>& settings)
        {
            // Values without quotes need a comma before the next name, as valueRun would otherwise
            // read on into it. After a quoted value the comma may be left out.
            r.skipCommas();
            while (! r.done())
            {
                const auto name = r.takeQuoted();
                if (! name || name->trim().isEmpty())
                    return tr ("Name each setting in quotes, then its value: {0}.", "\"Band 3 Gain\" -6 dB");
                // Look at the token before the value is taken: takePluginValue gives back the text
                // without its quotes, and the setting has to record whether it had them.
                const auto* next = r.peek();
                const auto isQuoted = next != nullptr && next->quoted;
                const auto value = takePluginValue (r);
                if (! value)
                    return tr ("Give {0} a value, e.g. {1}.", inQuotes (*name), inQuotes (*name) + " -6 dB");
                settings.add (settingObject (*name, *value, isQuoted));
                r.skipCommas();
            }
            return {};
        }

        /** An insert number after words that need one: 1 to 8, else the message. */
        std::optional<int> slotAfter (Reader& r)
        {
            return takeSlot (r);
        }

        /** The script names of a registry's processes and settings split into words, kept per
            thread for the registry content last parsed against: a long script names them on
            every line. */
        struct Names
        {
            // One way to spell a parameter. A parameter has two of these entries, both with the
            // same spec index.
            struct Setting
            {
                size_t spec;       // index into the description's parameters
                juce::StringArray words;
            };
            // What the parser needs to know about one process. The name and key lists run parallel
            // to the description's parameters, so one index serves all three.
            struct Process
            {
                juce::StringArray words;
                std::vector<Setting> settings;
                juce::String name;                               // processName
                std::vector<juce::String> parameterNames;       // parameterName of each parameter
                std::vector<juce::Identifier> parameterKeys;    // the same, as the step's keys
            };

            // Says which registry content the lists below were built from; a different id makes
            // "of" rebuild them.
            juce::uint64 contentId = 0;
            // In the same order as the registry's descriptions. parseProcessByName uses one index
            // for both, so a process must not be left out or moved.
            std::vector<Process> processes;
            // The processes by the first word of their names, each list in registry order.
            std::map<juce::String, std::vector<size_t>, ByBytes> byFirstWord;

            // Returns this thread's index, rebuilt if the registry content has changed. Being
            // thread_local it needs no lock, but the reference is to the one shared object: a
            // later call on the same thread with other content replaces what it points to.
            static const Names& of (const ProcessRegistry& r)
            {
                thread_local Names names;
                if (names.contentId == r.getContentId())
                    return names;
                names.contentId = r.getContentId();
                // Both containers are cleared together, because the map holds positions in the
                // vector.
                names.processes.clear();
                names.byFirstWord.clear();
                for (const auto& info : r.getDescriptions())
                {
                    Process p { juce::StringArray::fromTokens (processName (info), " ", {}), {}, processName (info), {}, {} };
                    for (size_t k = 0; k < info.parameters.size(); ++k)
                    {
                        const auto& spec = info.parameters[k];
                        p.parameterNames.push_back (parameterName (spec));
                        p.parameterKeys.emplace_back (p.parameterNames.back());
                        // A setting can be typed by its script name or by its cleaned id. If the
                        // two are the same, the extra entry does no harm, as findSetting needs a
                        // longer match to replace one it has.
                        for (const auto& name : { parameterName (spec), clean (spec.id) })
                            p.settings.push_back ({ k, juce::StringArray::fromTokens (name, " ", {}) });
                    }
                    // The size before push_back is the index this process is about to get. A
                    // process whose name has no words can't be looked up, but is still added below
                    // to keep the indexes in step with the registry.
                    if (! p.words.isEmpty())
                        names.byFirstWord[p.words[0]].push_back (names.processes.size());
                    names.processes.push_back (std::move (p));
                }
                return names;
            }
        };

        /** Whether the tokens from the reader's position spell the words, one by one. */
        bool spells (const Reader& r, const juce::StringArray& words)
        {
            // With no words the loop below would have nothing to compare and would report a match
            // anywhere.
            if (words.isEmpty())
                return false;
            for (int i = 0; i < words.size(); ++i)
            {
                const auto* token = r.peek ((size_t) i);
                // Running out of tokens is a mismatch, and so is a quoted token: names of
                // processes and settings are recognised only without quotes. The comparison is
                // exact, including case.
                if (token == nullptr || token->quoted || token->text != words[i])
                    return false;
            }
            return true;
        }

        // The result of findSetting: spec points into the description's parameters, and words is
        // how many tokens the name took. A null spec with 0 words means nothing matched.
        struct SettingMatch
        {
            const ParameterSpec* spec = nullptr;
            size_t words = 0;
        };

        /** The setting whose script name (or cleaned id) the next tokens spell, the longest. */
        SettingMatch findSetting (const Reader& r, const ProcessInfo& info, const Names::Process& process)
        {
            SettingMatch best;
            // Only a strictly longer name replaces the best so far. If one setting is called
            // "gain" and another "gain hold", the tokens "gain hold 5" choose the second whatever
            // their order; on a tie the earlier entry stays.
            for (const auto& setting : process.settings)
                if ((size_t) setting.words.size() > best.words && spells (r, setting.words))
                    best = { &info.parameters[setting.spec], (size_t) setting.words.size() };
            return best;
        }

        // The small allowance keeps a value typed at the very limit from being refused over
        // rounding. A NaN fails both comparisons.
        bool inRange (double x, const ParameterSpec& spec)
        {
            return x >= spec.minimum - 1.0e-9 && x <= spec.maximum + 1.0e-9;
        }

        // The unit is written once, after the upper limit, and left out for a setting without one.
        juce::String rangeMessage (const juce::String& name, const ParameterSpec& spec)
        {
            return tr ("{0} is from {1} to {2}.", name, formatNumber (spec.minimum),
                       formatNumber (spec.maximum) + (spec.unit.isNotEmpty() ? " " + spec.unit : juce::String()));
        }

        /** One setting's value as the step stores it; the message of a failure in error. */
        std::optional<juce::String> readSetting (Reader& r, const ParameterSpec& spec, const juce::String& name, juce::String& error)
        {
            // Reads the value according to the spec: a choice from a list, a single number, or a
            // curve along the selection. Those with choices are handled first and don't reach the
            // number code.
            if (! spec.choices.isEmpty())
            {
                juce::StringArray words;
                // A choice may have several words, so it runs to the next comma. The quotes don't
                // matter here, as only the text is compared.
                for (; ! r.done() && ! (! r.peek()->quoted && r.peek()->text == ","); ++r.pos)
                    words.add (r.peek()->text);
                const auto typed = words.joinIntoString (" ");
                // Every text starts with the empty string, so without this test a missing value
                // would quietly pick the first choice.
                if (typed.isNotEmpty())
                    for (const auto& choice : spec.choices)
                        if (clean (choice).startsWith (typed))
                            return clean (choice);
                error = tr ("{0} is one of: {1}.", name, spec.choices.joinIntoString (", "));
                return {};
            }

            if (! spec.isCurve)
            {
                const auto a = takeAmount (r);
                if (! a)
                {
                    error = tr ("A number for {0}, e.g. {1}.", name,
                                inQuotes (name + " " + formatNumber (spec.defaultValue) + (spec.unit.isNotEmpty() ? " " + spec.unit : juce::String())));
                    return {};
                }
                if (! inRange (a->value, spec))
                {
                    error = rangeMessage (name, spec);
                    return {};
                }
                // Written with the setting's own unit and as many decimals as its step calls for,
                // so a bare number is stored with its unit.
                return withUnit (a->value, spec.unit, decimalsForStep (spec.step));
            }

            // Collects value and position pairs joined by "then". A single number is a curve of
            // one point at the start.
            ParameterCurve curve;
            do
            {
                const auto a = takeAmount (r);
                // A percent as the value is refused unless the setting itself is in percent; the
                // place along the selection belongs after "at".
                if (! a || (a->unit == "%" && spec.unit != "%"))
                {
                    error = tr ("A number for {0}, or several along the selection, e.g. {1}.", name,
                                inQuotes (name + " " + withUnit (spec.minimum, spec.unit) + " at 0% then "
                                          + withUnit (spec.defaultValue, spec.unit) + " at 100%"));
                    return {};
                }
                if (! inRange (a->value, spec))
                {
                    error = rangeMessage (name, spec);
                    return {};
                }
                // Without "at", the first value belongs to the start and a later one to the end.
                // "-6 then 0" gives the points (0, -6) and (1, 0).
                auto position = curve.points.empty() ? 0.0 : 1.0;
                if (r.take ({ "at" }))
                {
                    const auto at = takeAmount (r);
                    if (! at || ! (at->unit.isEmpty() || at->unit == "%") || ! (at->value >= 0.0 && at->value <= 100.0))
                    {
                        error = tr ("Where along the selection, from 0% to 100%: {0}.", inQuotes (withUnit (a->value, spec.unit) + " at 50%"));
                        return {};
                    }
                    // Positions are typed in percent and kept as a fraction from 0 to 1, so "at
                    // 50%" is 0.5.
                    position = at->value / 100.0;
                }
                curve.points.emplace_back (position, a->value);
            }
            while (r.take ({ "then" }));

            // The curve is written out and read back by ParameterCurve before it is put into
            // words, so the step describes the curve as that class reads it.
            return curveText (ParameterCurve::fromVar (curve.toString(), spec.defaultValue), spec.unit);
        }
    }

    //==============================================================================
    std::optional<int> takeSlot (Reader& r)
    {
        // Remembered because takeAmount may move on before the number turns out not to be a slot;
        // a failure leaves the reader where it was.
        const auto start = r.pos;
        // Takes a bare whole number from 1 to numSlots: "2" is a slot, while "2.5", "0", "9" and
        // "2 s" are not. The range is tested before the cast to int, so the cast can't overflow.
        if (const auto a = takeAmount (r); a && a->unit.isEmpty() && a->value == std::floor (a->value)
                                           && a->value >= 1.0 && a->value <= numSlots)
            return (int) a->value;
        r.pos = start;
        return {};
    }

    // Reads time and value pairs to the end of the line, leaving the form of a value to valueOf.
    // An empty result means success with at least one point. On failure, points may already hold
    // the earlier pairs, so the caller has to give them up.
    juce::String takeCurvePoints (Reader& r, juce::Array<juce::var>& points,
                                  const std::function<std::optional<juce::String> (Reader&, juce::String&)>& valueOf)
    {
        const auto example = juce::String ("\"0:05 -6 dB, 0:10 0 dB\"");
        r.skipCommas();
        while (! r.done())
        {
            const auto time = takeTime (r);
            if (! time)
                return tr ("Give each point a time, then its value: {0}.", example);
            juce::String error;
            const auto value = valueOf (r, error);
            // valueOf must set its message whenever it returns no value: an empty one handed back
            // from here would be taken for success.
            if (! value)
                return error;
            auto* point = new juce::DynamicObject();
            point->setProperty ("time", *time);
            point->setProperty ("value", *value);
            points.add (juce::var (point));
            // Commas between points are optional as far as this loop goes, though a bare plug-in
            // value runs on until it meets one.
            r.skipCommas();
        }
        // Reached with nothing read when the line ends right after the curve's opening words.
        if (points.isEmpty())
            return tr ("Give the curve's points: a time, then its value, e.g. {0}.", example);
        return {};
    }

    Outcome parseInsertCommands (Reader& r, LineContext& c)
    {
        const auto slots = [] { return juce::String (numSlots); };
        // The second token is looked at before take moves the position. Only digits there make
        // this an insert command, so "insert 9" comes in and gets the message about numbering,
        // while "insert" before another kind of word falls through to the tests below.
        if (const auto* second = r.peek (1); second != nullptr && r.take ({ "insert" }) && ! second->quoted
                                             && second->text.containsOnly ("0123456789"))
        {
            const auto slot = takeSlot (r);
            if (! slot)
                return Outcome::of (c.fail (tr ("Inserts are numbered 1 to {0}.", slots())));

            // Tested before the plug-in name: the word "curve" without quotes can't be a name,
            // since names have to be quoted.
            if (r.take ({ "curve" }))
            {
                const auto setting = r.takeQuoted();
                if (! setting)
                    return Outcome::of (c.fail (tr ("Which setting? E.g. {0}.", "\"insert 1 curve \"Band 3 Gain\" 0:05 -6 dB, 0:10 0 dB\"")));
                juce::Array<juce::var> points;
                const auto error = takeCurvePoints (r, points, [] (Reader& reader, juce::String& message) -> std::optional<juce::String>
                {
                    // Read before the value is taken, for the same reason as in takeSettings. A
                    // curve point has no "quoted" property, so the quotes are put back into the
                    // text instead.
                    const auto* first = reader.peek();
                    const auto wasQuoted = first != nullptr && first->quoted;
                    if (const auto value = takePluginValue (reader))
                        return wasQuoted ? quoted (*value) : *value;
                    message = tr ("Give each point a value, e.g. {0}.", "\"insert 1 curve \"Band 3 Gain\" 0:05 -6 dB\"");
                    return {};
                });
                if (error.isNotEmpty())
                    return Outcome::of (c.fail (error));
                auto step = makeStep ("insert curve");
                put (step, "slot", *slot);
                put (step, "setting", *setting);
                put (step, "points", points);
                return Outcome::of (c.end (r, std::move (step)));
            }

            // The settings are optional here: a name alone gives a step with an empty list.
            const auto name = r.takeQuoted();
            if (! name || name->isEmpty())
                return Outcome::of (c.fail (tr ("Which plug-in? E.g. {0}.", "\"insert 1 \"Brimtone-6\", \"Band 3 Gain\" -6 dB\"")));
            juce::Array<juce::var> settings;
            if (const auto error = takeSettings (r, settings); error.isNotEmpty())
                return Outcome::of (c.fail (error));
            auto step = makeStep ("insert plug-in");
            put (step, "slot", *slot);
            put (step, "name", *name);
            put (step, "settings", settings);
            return Outcome::of (c.end (r, std::move (step)));
        }
        // The test above may have taken "insert" and then found no number, so start again from the
        // first token. This counts on the function being called with the reader at the start of
        // the line.
        r.pos = 0;

        if (r.take ({ "set", "insert" }))
        {
            const auto example = juce::String ("\"set insert 1 \"Band 3 Gain\" -3 dB\"");
            const auto slot = slotAfter (r);
            if (! slot)
                return Outcome::of (c.fail (tr ("Which insert? E.g. {0}.", example)));
            juce::Array<juce::var> settings;
            if (const auto error = takeSettings (r, settings); error.isNotEmpty())
                return Outcome::of (c.fail (error));
            // Unlike loading a plug-in, changing an insert without naming a setting would do
            // nothing, so it is refused.
            if (settings.isEmpty())
                return Outcome::of (c.fail (tr ("Set which settings? E.g. {0}.", example)));
            auto step = makeStep ("set insert");
            put (step, "slot", *slot);
            put (step, "settings", settings);
            return Outcome::of (c.end (r, std::move (step)));
        }

        // The three commands differ only in their first word. The pair gives the word to read and
        // the action to store, so "bypass insert 2" becomes action "bypass insert" with slot 2.
        for (const auto& [word, action] : { std::pair<const char*, const char*> { "remove", "remove insert" },
                                            { "bypass", "bypass insert" }, { "unbypass", "unbypass insert" } })
        {
            if (! r.take ({ word, "insert" }))
                continue;
            const auto slot = slotAfter (r);
            if (! slot)
                return Outcome::of (c.fail (tr ("Inserts are numbered 1 to {0}, e.g. {1}.", slots(), inQuotes (juce::String (action) + " 1"))));
            auto step = makeStep (action);
            put (step, "slot", *slot);
            return Outcome::of (c.end (r, std::move (step)));
        }
        return Outcome::notMine();
    }

    // Reads a plug-in name and its settings, with no slot number. The loop resembles takeSettings,
    // but a bare value keeps its units as typed and carries no "quoted" property.
    Outcome parsePlugIn (Reader& r, LineContext& c)
    {
        if (! r.take ({ "plug-in|plugin" }))
            return Outcome::notMine();
        const auto name = r.takeQuoted();
        if (! name || name->isEmpty())
            return Outcome::of (c.fail (tr ("Which plug-in? E.g. {0}.", "\"plug-in \"Brimtone-6\", \"Band 3 Gain\" -6 dB\"")));
        juce::Array<juce::var> settings;
        r.skipCommas();
        while (! r.done())
        {
            const auto setting = r.takeQuoted();
            if (! setting)
                return Outcome::of (c.fail (tr ("Name each setting in quotes, then its value: {0}.",
                                                inQuotes ("plug-in " + inQuotes (*name) + ", \"Setting\" value"))));
            // Quoted text comes first and may be empty; a bare run has to hold something. The run
            // ends at a comma, which is skipped below before the next name.
            if (const auto value = r.takeQuoted())
                settings.add (settingObject (*setting, *value, true));
            else if (const auto run = valueRun (r, false); run.isNotEmpty())
                settings.add (settingObject (*setting, run, std::nullopt));
            else
                return Outcome::of (c.fail (tr ("Give {0} a value, e.g. {1}.", inQuotes (*setting), inQuotes (*setting) + " -6 dB")));
            r.skipCommas();
        }
        auto step = makeStep ("plug-in");
        put (step, "name", *name);
        put (step, "settings", settings);
        return Outcome::of (c.end (r, std::move (step)));
    }

    //==============================================================================
    Outcome parseProcessByName (Reader& r, LineContext& c)
    {
        // A process name is written without quotes, so a quoted first token belongs to some other
        // command.
        const auto* first = r.peek();
        if (first == nullptr || first->quoted)
            return Outcome::notMine();
        const auto& names = Names::of (c.registry);
        // Only processes whose name begins with this word are compared in full, which spares a
        // walk through the whole registry for each line.
        const auto candidates = names.byFirstWord.find (first->text);
        if (candidates == names.byFirstWord.end())
            return Outcome::notMine();
        const auto& infos = c.registry.getDescriptions();
        const ProcessInfo* found = nullptr;
        const Names::Process* foundNames = nullptr;
        size_t length = 0;
        for (const auto i : candidates->second)
        {
            const auto& words = names.processes[i].words;
            // The longest name wins: when both a one-word name and a two-word name that begins
            // with it fit, the two-word name is taken. Otherwise its second word would be read as
            // a setting.
            if ((size_t) words.size() > length && spells (r, words))
            {
                found = &infos[i];
                foundNames = &names.processes[i];
                length = (size_t) words.size();
            }
        }
        if (found == nullptr)
            return Outcome::notMine();
        const auto& name = foundNames->name;

        // Sets the position outright rather than adding to it, so the reader has to be at the
        // first token when this function is called.
        r.pos = length;
        auto step = makeStep ("process");
        put (step, "process", name);

        // Commas between settings are optional. After a value has been read, whatever comes next
        // must be the name of another setting or the end of the line.
        for (r.skipCommas(); ! r.done(); r.skipCommas())
        {
            const auto match = findSetting (r, *found, *foundNames);
            if (match.spec == nullptr)
            {
                // Quote only up to the next comma, so the message names the part that wasn't
                // understood and not the rest of the line.
                const auto typed = r.rest().upToFirstOccurrenceOf (",", false, false).trim();
                auto title = found->title;
                // Drop closing dots from the title, since it is placed in the middle of a
                // sentence.
                while (title.endsWithChar ('.'))
                    title = title.dropLastCharacters (1);
                if (found->parameters.empty())
                    return Outcome::of (c.fail (tr ("{0} has no setting \"{1}\": it has no settings.", title, typed)));
                juce::StringArray names;
                for (const auto& spec : found->parameters)
                    names.add (parameterName (spec));
                return Outcome::of (c.fail (tr ("{0} has no setting \"{1}\". Its settings are {2}.", title, typed, names.joinIntoString (", "))));
            }
            r.pos += match.words;
            // A joining word may stand between name and value and is dropped, so "gain to -6" and
            // "gain -6" read the same for a setting called "gain".
            r.take ({ "to|of|=|at" });
            juce::String error;
            // The match points into found's own parameters, so subtracting their start gives the
            // index, which also fits the parallel lists of names and keys.
            const auto k = (size_t) (match.spec - found->parameters.data());
            const auto value = readSetting (r, *match.spec, foundNames->parameterNames[k], error);
            if (! value)
                return Outcome::of (c.fail (error));
            // Stored under the script name even if the line used the id, so both spellings give
            // the same step.
            step.params.set (foundNames->parameterKeys[k], *value);
        }
        // The loop ends only when the reader is done, so no words can be left over at this point.
        return Outcome::of (std::move (step));
    }
}

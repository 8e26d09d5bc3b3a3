/*
 * Turns script commands into settings forms and back: a form joins a dialog's fields with a
 * function that reads a parsed step into values and one that prints values as a line. The forms of
 * fixed commands sit in a table built on first use; getForm finds the key for a step, or builds a
 * form on the spot for a registry process. Values are numbers, with a choice held as its index, so
 * a choice list's order and the indices in both functions must agree, as must the field ids. The
 * table's lines round to three decimals, and readBack gives a caller the values such a line really
 * stands for.
 */
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include <cmath>
#include <map>

namespace varn
{
    namespace
    {
        using scriptdetail::formatNumber;
        using scriptdetail::numberIn;

        // Describes a command as if it were a built-in process, so that one dialog description
        // serves commands and registry processes alike. The fields are taken by value and moved
        // in.
        ProcessInfo formInfo (const char* id, const char* title, const char* category, std::vector<ParameterSpec> fields)
        {
            auto info = ProcessInfo::builtIn (id, title, category);
            info.parameters = std::move (fields);
            return info;
        }

        ParameterSpec field (const char* id, const char* name, const char* unit, double minimum, double maximum,
                             double defaultValue, double step)
        {
            return ParameterSpec::number (id, name, unit, minimum, maximum, defaultValue, step);
        }

        // A field whose value is the index of a choice. The range is set to match: two choices
        // give 0 to 1 in steps of 1, three give 0 to 2.
        ParameterSpec choiceField (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex = 0)
        {
            auto spec = ParameterSpec::choice (id, name, choices, defaultIndex);
            spec.minimum = 0.0;
            spec.maximum = choices.size() - 1;
            spec.step = 1.0;
            return spec;
        }

        // The parameter as text, empty when the step lacks it, so callers can compare or cut it
        // without testing for the key.
        juce::String text (const ScriptStep& step, const char* key)
        {
            return step.params.contains (key) ? step.params[key].toString() : juce::String();
        }

        /** A time value in seconds, read at a nominal 48 kHz; 1 when it is no time. */
        double seconds (const ScriptStep& step, const char* key)
        {
            // The rate cancels out for clock times and units of time: "500 ms" is 24000 samples
            // and gives 0.5, "1:30" gives 90. For an amount in samples it decides the result, so
            // "24000 samples" is also 0.5. No length is passed, so a share of the length is no
            // time here and takes the fallback.
            if (const auto samples = Script::parseTime (text (step, key), 48000.0, {}))
                return (double) *samples / 48000.0;
            return 1.0;
        }

        double value (const juce::NamedValueSet& values, const char* key, double fallback)
        {
            return getParam (values, key, fallback);
        }

        // Values are stored as doubles, so a choice is rounded to the nearest index and not cut:
        // 0.9999 gives 1.
        int index (const juce::NamedValueSet& values, const char* key, int fallback)
        {
            return (int) std::lround (value (values, key, fallback));
        }

        using Table = std::map<juce::String, Script::Form>;

        // Adds the form of "select the first" or "select the last". The word supplies the key, the
        // title and the id's last letter: "first" gives the key "select the first", the title
        // "Select the First" and the id "SELF". getForm builds the same key from the step's kind,
        // so the two must keep one spelling.
        void addSelectionForm (Table& table, const juce::String& word)
        {
            const auto capital = word.substring (0, 1).toUpperCase() + word.substring (1);
            const auto key = "select the " + word;
            Script::Form form;
            // The raw text pointers belong to temporaries that end with this statement, so nothing
            // may hold on to them beyond it.
            form.info = formInfo (("SEL" + word.substring (0, 1).toUpperCase()).toRawUTF8(), ("Select the " + capital).toRawUTF8(),
                                  "Selection", { field ("length", "Length", "s", 0.001, 36000, 3, 0.001) });
            form.fromStep = [] (const ScriptStep& step) { juce::NamedValueSet v; v.set ("length", seconds (step, "length")); return v; };
            // The key is captured by value because the function outlives this call inside the
            // table. A length of 2.5 prints "select the first 2.5 s".
            form.toLine = [key] (const juce::NamedValueSet& v) { return key + " " + formatNumber (value (v, "length", 3)) + " s"; };
            table[key] = form;
        }

        // Adds one of the two sample rate forms, which differ in wording and id alone. The value
        // is a position in the list of standard rates and not the rate itself, so both functions
        // go through that list.
        void addRateForm (Table& table, bool convert)
        {
            const auto& rates = scriptdetail::getStandardRates();
            const auto key = juce::String (convert ? "convert sample rate" : "modify sample rate");
            auto spec = choiceField ("rate", convert ? "Convert To" : "Play At", rates, rates.indexOf ("44100"));
            spec.unit = "Hz";
            Script::Form form;
            form.info = formInfo (convert ? "CSRT" : "MSRT", convert ? "Convert Sample Rate" : "Modify Sample Rate", "Convert", { spec });
            form.fromStep = [] (const ScriptStep& step)
            {
                const auto& list = scriptdetail::getStandardRates();
                // Formatting the number first brings spellings such as "44100.0" to the list's
                // "44100".
                auto at = list.indexOf (formatNumber (numberIn (step, "rate", 0.0)));
                juce::NamedValueSet v;
                // A rate outside the list has no index, so the form shows 44100 for it.
                v.set ("rate", at >= 0 ? at : list.indexOf ("44100"));
                return v;
            };
            form.toLine = [key] (const juce::NamedValueSet& v)
            {
                const auto& list = scriptdetail::getStandardRates();
                // The clamp keeps an index beyond the list from printing a line with no rate.
                return key + " to " + list[juce::jlimit (0, list.size() - 1, index (v, "rate", list.indexOf ("44100")))];
            };
            table[key] = form;
        }

        // Builds the forms that getCommandForm hands out. A key is either the action text of a
        // parsed step or a name that getForm picks by itself, as for "markers every", so a new
        // entry needs its route there as well.
        Table makeTable()
        {
            Table table;
            addSelectionForm (table, "first");
            addSelectionForm (table, "last");

            auto add = [&table] (const char* key, ProcessInfo info, std::function<juce::NamedValueSet (const ScriptStep&)> fromStep,
                                 std::function<juce::String (const juce::NamedValueSet&)> toLine)
            {
                table[key] = Script::Form { std::move (info), std::move (fromStep), std::move (toLine) };
            };

            // Reads a time in whatever unit the script used and prints seconds: "markers every 500
            // ms" comes back as "markers every 0.5 s".
            add ("markers every", formInfo ("MKEV", "Markers Every", "Markers & Loops", { field ("interval", "Every", "s", 0.1, 3600, 10, 0.1) }),
                 [] (const ScriptStep& s) { juce::NamedValueSet v; v.set ("interval", seconds (s, "interval")); return v; },
                 [] (const juce::NamedValueSet& v) { return "markers every " + formatNumber (value (v, "interval", 10)) + " s"; });

            add ("markers from tempo", formInfo ("MKTP", "Markers from Tempo", "Markers & Loops",
                                                 { field ("bpm", "Tempo", "bpm", 20, 400, 120, 0.1),
                                                   field ("beats", "A Marker Every", "beats", 1, 64, 1, 1) }),
                 [] (const ScriptStep& s)
                 {
                     juce::NamedValueSet v;
                     v.set ("bpm", numberIn (s, "bpm", 120));
                     v.set ("beats", numberIn (s, "beats", 1));
                     return v;
                 },
                 [] (const juce::NamedValueSet& v)
                 {
                     // The singular is chosen on the formatted text, so 1.0001 prints as "1" and
                     // takes "beat" to match.
                     const auto beats = formatNumber (value (v, "beats", 1));
                     return "markers every " + beats + (beats == "1" ? " beat" : " beats") + " at "
                            + formatNumber (value (v, "bpm", 120)) + " bpm";
                 });

            add ("nudge markers", formInfo ("NUDG", "Nudge Markers", "Markers & Loops", { field ("by", "Nudge By", "ms", -10000, 10000, 10, 1) }),
                 [] (const ScriptStep& s)
                 {
                     const auto by = text (s, "by");
                     // The amount is split at its first space into number and unit. Without a
                     // space the whole text is the number and the unit is empty.
                     const auto number = by.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
                     const auto unit = by.fromFirstOccurrenceOf (" ", false, false).trim();
                     juce::NamedValueSet v;
                     // Brings the amount to milliseconds: "0.5 s" gives 500, and "480 samples"
                     // gives 10, since the nominal 48 kHz has 48 samples in a millisecond. Another
                     // unit, or none, is taken as milliseconds already.
                     v.set ("by", unit == "s" ? number * 1000.0 : unit == "samples" ? number / 48.0 : number);
                     return v;
                 },
                 [] (const juce::NamedValueSet& v) { return "nudge markers by " + formatNumber (value (v, "by", 10)) + " ms"; });

            add ("voiceover ducking",
                 formInfo ("DUCK", "Voiceover Ducking", "Gain",
                           { field ("depth", "Duck By", "dB", -60, 0, -18, 0.5), field ("attack", "Down Over", "s", 0.05, 5, 0.5, 0.05),
                             field ("release", "Up Over", "s", 0.05, 5, 1, 0.05), field ("preroll", "Before the Voice", "s", 0, 3, 0.25, 0.05),
                             field ("postroll", "After the Voice", "s", 0, 3, 0.5, 0.05), field ("gap", "Pauses Under", "s", 0.2, 5, 1, 0.1),
                             choiceField ("result", "Result", { "Voiceover on a track; ducking as automation", "Mixed into the audio" }) }),
                 [] (const ScriptStep& s)
                 {
                     juce::NamedValueSet v;
                     v.set ("depth", numberIn (s, "depth", -18));
                     v.set ("attack", numberIn (s, "attack", 0.5));
                     v.set ("release", numberIn (s, "release", 1));
                     v.set ("preroll", numberIn (s, "preroll", 0.25));
                     v.set ("postroll", numberIn (s, "postroll", 0.5));
                     v.set ("gap", numberIn (s, "gap", 1));
                     // A flag in the script: the presence of "mixed" picks the second result,
                     // whatever value it holds.
                     v.set ("result", s.params.contains ("mixed") ? 1 : 0);
                     return v;
                 },
                 [] (const juce::NamedValueSet& v)
                 {
                     // The depth is written even at its default, so the line keeps one setting
                     // after the command's name.
                     auto line = "voiceover ducking depth " + formatNumber (value (v, "depth", -18)) + " dB";
                     // A time at its default is left out of the line, and reading the line back
                     // fills it in again. The fallbacks here must therefore equal those in the
                     // reading function above. The comparison is between formatted texts, so
                     // 0.5004 counts as 0.5. With an attack of 0.8 and the rest untouched the line
                     // is "voiceover ducking depth -18 dB, attack 0.8 s".
                     for (const auto& [key, fallback] : { std::pair<const char*, double> { "attack", 0.5 }, { "release", 1.0 },
                                                          { "preroll", 0.25 }, { "postroll", 0.5 }, { "gap", 1.0 } })
                         if (const auto x = formatNumber (value (v, key, fallback)); x != formatNumber (fallback))
                             line << ", " << key << " " << x << " s";
                     if (index (v, "result", 0) == 1)
                         line << ", mixed";
                     return line;
                 });

            add ("insert silence", formInfo ("INSS", "Insert Silence", "Edit", { field ("length", "Length", "s", 0.001, 36000, 1, 0.001) }),
                 [] (const ScriptStep& s) { juce::NamedValueSet v; v.set ("length", seconds (s, "length")); return v; },
                 [] (const juce::NamedValueSet& v) { return "insert silence " + formatNumber (value (v, "length", 1)) + " s"; });

            add ("mix", formInfo ("MIXC", "Mix", "Edit", { field ("amount", "Clipboard Level", "%", 0, 100, 50, 1) }),
                 [] (const ScriptStep& s)
                 {
                     juce::NamedValueSet v;
                     v.set ("amount", s.params.contains ("amount") ? numberIn (s, "amount", 50) : 50.0);
                     return v;
                 },
                 [] (const juce::NamedValueSet& v) { return "mix " + formatNumber (value (v, "amount", 50)) + "%"; });

            add ("crossfade loop",
                 formInfo ("XFLP", "Crossfade Loop", "Loops & Regions",
                           { field ("length", "Crossfade", "ms", 1, 2000, 50, 1),
                             choiceField ("where", "Crossfade", { "The loop's end into its start", "The loop's start from its end", "Both" }),
                             choiceField ("shape", "Shape", { "Straight (alike sounds)", "Equal power (unlike sounds)" }) }),
                 [] (const ScriptStep& s)
                 {
                     juce::NamedValueSet v;
                     v.set ("length", numberIn (s, "length", 50));
                     const auto at = text (s, "at");
                     // The indices follow the order of the choice list above, and text that
                     // matches neither case, a missing setting included, gives the first choice.
                     // The printing function uses the same numbers.
                     v.set ("where", at == "start from end" ? 1 : at == "both" ? 2 : 0);
                     v.set ("shape", text (s, "shape") == "equal power" ? 1 : 0);
                     return v;
                 },
                 [] (const juce::NamedValueSet& v)
                 {
                     const auto where = index (v, "where", 0);
                     // The line spells out its three settings, defaults included: length 50, where
                     // 2 and shape 1 give "crossfade loop 50 ms, both, equal power".
                     return "crossfade loop " + formatNumber (value (v, "length", 50)) + " ms, "
                            + (where == 1 ? "start from end" : where == 2 ? "both" : "end into start")
                            + (index (v, "shape", 0) == 1 ? ", equal power" : ", straight");
                 });

            add ("threshold",
                 formInfo ("THRS", "Threshold", "Loops & Regions",
                           { choiceField ("kind", "Make", { "A marker where each sound starts", "A region over each sound" }),
                             field ("level", "Sound Above", "dB", -80, 0, -24, 0.5), field ("gap", "After a Gap Of", "ms", 10, 5000, 200, 10) }),
                 [] (const ScriptStep& s)
                 {
                     juce::NamedValueSet v;
                     v.set ("kind", text (s, "kind") == "regions" ? 1 : 0);
                     v.set ("level", numberIn (s, "level", -24));
                     v.set ("gap", numberIn (s, "gap", 200));
                     return v;
                 },
                 [] (const juce::NamedValueSet& v)
                 {
                     // The String around the choice is needed because both alternatives are plain
                     // literals, which cannot be joined to another literal with a plus.
                     return juce::String (index (v, "kind", 0) == 1 ? "threshold regions" : "threshold markers") + " above "
                            + formatNumber (value (v, "level", -24)) + " dB, gap " + formatNumber (value (v, "gap", 200)) + " ms";
                 });

            add ("define tracks",
                 formInfo ("DTRK", "Auto Define Tracks", "Loops & Regions",
                           { field ("level", "Silence Below", "dB", -90, -20, -50, 1), field ("silence", "Gap Between Songs", "s", 0.2, 30, 2, 0.1),
                             field ("shortest", "Shortest Song", "s", 0, 600, 10, 1) }),
                 [] (const ScriptStep& s)
                 {
                     juce::NamedValueSet v;
                     v.set ("level", numberIn (s, "level", -50));
                     v.set ("silence", numberIn (s, "silence", 2));
                     v.set ("shortest", numberIn (s, "shortest", 10));
                     return v;
                 },
                 [] (const juce::NamedValueSet& v)
                 {
                     return "define tracks below " + formatNumber (value (v, "level", -50)) + " dB, silence "
                            + formatNumber (value (v, "silence", 2)) + " s, shortest " + formatNumber (value (v, "shortest", 10)) + " s";
                 });

            add ("repair clicks", formInfo ("RCLK", "Repair Clicks", "Repair", { field ("amount", "Amount", "%", 1, 100, 25, 1) }),
                 [] (const ScriptStep& s)
                 {
                     // The script may give the strength as an amount in percent or as a
                     // sensitivity, where one unit stands for 5%: sensitivity 5 gives 25, and 30
                     // gives 150, held at 100. An amount wins when both are present. The form
                     // prints the amount, so a line written with a sensitivity changes its wording
                     // once it passes through here.
                     double amount = 25;
                     if (s.params.contains ("amount"))
                         amount = numberIn (s, "amount", 25);
                     else if (s.params.contains ("sensitivity"))
                         amount = juce::jlimit (1.0, 100.0, numberIn (s, "sensitivity", 5) * 5.0);
                     juce::NamedValueSet v;
                     v.set ("amount", amount);
                     return v;
                 },
                 [] (const juce::NamedValueSet& v) { return "repair clicks amount " + formatNumber (value (v, "amount", 25)) + "%"; });

            add ("strip silence",
                 formInfo ("STRP", "Strip Silence", "Repair",
                           { field ("threshold", "Silence Below", "dB", -90, -20, -50, 1), field ("minimum", "Shortest Silence", "ms", 50, 10000, 500, 10),
                             field ("keep", "Keep at Each End", "ms", 0, 2000, 100, 10) }),
                 [] (const ScriptStep& s)
                 {
                     juce::NamedValueSet v;
                     // The step and the form name two of the settings differently: "below" is read
                     // into threshold and "shortest" into minimum, while the printed line uses the
                     // script's words again.
                     v.set ("threshold", numberIn (s, "below", -50));
                     v.set ("minimum", numberIn (s, "shortest", 500));
                     v.set ("keep", numberIn (s, "keep", 100));
                     return v;
                 },
                 [] (const juce::NamedValueSet& v)
                 {
                     return "strip silence below " + formatNumber (value (v, "threshold", -50)) + " dB, shortest "
                            + formatNumber (value (v, "minimum", 500)) + " ms, keep " + formatNumber (value (v, "keep", 100)) + " ms";
                 });

            add ("set volume", formInfo ("VOLM", "Set Volume", "Mix", { field ("level", "Volume", "dB", -96, 24, 0, 0.1) }),
                 [] (const ScriptStep& s)
                 {
                     const auto t = text (s, "level");
                     // The number is cut at the first space and freed of a percent sign, so "-3
                     // dB" gives -3 and "50%" gives 50, which the next step turns into decibels.
                     double level = t.upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd ("%").getDoubleValue();
                     if (t.endsWith ("%"))
                     {
                         const auto v = level / 100.0;
                         // A percentage is a share of full amplitude: 100% is 0 dB and 50% about
                         // -6.02 dB. Zero or less has no logarithm and takes the field's minimum
                         // of -96, and a tiny share such as 0.001%, which would be -100 dB, is
                         // held there too.
                         level = v <= 0.0 ? -96.0 : std::max (-96.0, 20.0 * std::log10 (v));
                     }
                     juce::NamedValueSet v;
                     v.set ("level", level);
                     return v;
                 },
                 [] (const juce::NamedValueSet& v) { return "set volume to " + formatNumber (value (v, "level", 0)) + " dB"; });

            add ("set pan", formInfo ("PANN", "Set Pan", "Mix", { field ("pan", "Pan (left - / right +)", "%", -100, 100, 0, 1) }),
                 [] (const ScriptStep& s)
                 {
                     const auto t = text (s, "pan");
                     double pan = 0.0;
                     // The side is a word in the script and a sign in the form: "30% left" gives
                     // -30, "30% right" gives 30.
                     if (t != "center")
                     {
                         pan = t.upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd ("%").getDoubleValue();
                         if (t.endsWith ("left"))
                             pan = -pan;
                     }
                     juce::NamedValueSet v;
                     v.set ("pan", pan);
                     return v;
                 },
                 [] (const juce::NamedValueSet& v)
                 {
                     const auto pan = value (v, "pan", 0);
                     const auto magnitude = formatNumber (std::abs (pan));
                     // The test is on the rounded text, so a pan of -0.0004 prints as "center" and
                     // not as "0% left". The explicit String gives both returns of the lambda the
                     // same type, which deducing its return type requires.
                     if (magnitude == "0")
                         return juce::String ("set pan to center");
                     return "set pan to " + magnitude + (pan < 0.0 ? "% left" : "% right");
                 });

            addRateForm (table, true);
            addRateForm (table, false);
            return table;
        }
    }

    //==============================================================================
    const Script::Form& Script::getCommandForm (const juce::String& key)
    {
        // Built on the first call, once even when threads arrive together, and constant from then
        // on, so the returned reference can be kept.
        static const Table table = makeTable();
        const auto found = table.find (key);
        jassert (found != table.end());     // a mistyped key; it falls back to the first form
        // The assertion stops debug builds alone; in a release build an unknown key gets the entry
        // that sorts first, which is the form for converting the sample rate.
        return found != table.end() ? found->second : table.begin()->second;
    }

    // Prints the values, parses the line and reads the step again, so rounding shows in the
    // result: a mix amount of 33.33333 is printed as "33.333%" and comes back as 33.333. Values
    // the form does not print are not carried over. The parser's message is dropped, as the
    // fallback needs no reason.
    juce::NamedValueSet Script::readBack (const Form& form, const juce::NamedValueSet& values, const ProcessRegistry& registry)
    {
        juce::String error;
        const auto step = parseLine (form.toLine (values), registry, error);
        return step ? form.fromStep (*step) : values;
    }

    // Chooses the form by the step's action. Process and normalize steps get a new form made from
    // the registry's description; commands get a copy of their table entry, with markers and
    // selections told apart by their parameters first.
    std::optional<Script::Form> Script::getForm (const ScriptStep& step, const ProcessRegistry& registry)
    {
        const auto& action = step.action;
        if (action == "process" || action == "normalize")
        {
            // The first process of a name, as the parser and the runner take it, so settings are
            // never read against one process and rendered by another: when that one has no
            // settings, a later namesake's form would be the wrong one.
            const ProcessInfo* found = nullptr;
            for (const auto& info : registry.getDescriptions())
                if (action == "normalize" ? info.id == "NORM" : scriptdetail::processName (info) == step.params["process"].toString())
                {
                    found = &info;
                    break;
                }
            // A name the registry lacks and a process without settings both end here, so neither
            // goes on to the command table.
            if (found == nullptr || found->parameters.empty())
                return {};

            Form form;
            form.info = *found;
            // The functions carry their own copies of the description, so the form does not lean
            // on the pointer found above; the registry is the one thing still held by reference.
            form.fromStep = [info = *found] (const ScriptStep& s)
            {
                if (s.action != "normalize")
                    return scriptdetail::paramsFromStep (info, s);
                auto values = info.getDefaultParams();
                const auto t = text (s, "level");
                const auto percent = t.endsWith ("%");
                // Normalize writes its target as one text, but the process has a unit choice and a
                // separate parameter for either unit. "90%" sets unit 1 and percent 90; "-1 dB"
                // sets unit 0 and level -1. The parameter of the other unit keeps its default.
                values.set ("unit", percent ? 1 : 0);
                values.set (percent ? "percent" : "level",
                            t.upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd ("%").getDoubleValue());
                return values;
            };
            form.toLine = [info = *found, &registry] (const juce::NamedValueSet& values) { return lineFor (info, values, registry); };
            return form;
        }

        // Empty when the step has no kind, so the comparisons below simply fail.
        const auto kind = step.params["kind"].toString();
        // Both marker series share the action "marker", so their parameters tell them apart. A
        // single marker has neither interval nor beats, matches nothing further down and gets no
        // form.
        if (action == "marker" && step.params.contains ("interval"))
            return getCommandForm ("markers every");
        if (action == "marker" && step.params.contains ("beats"))
            return getCommandForm ("markers from tempo");
        // A selection by times, region or track has another kind, or none, and has no form. For
        // these two, the kind completes the key that addSelectionForm made.
        if (action == "select" && (kind == "first" || kind == "last"))
            return getCommandForm ("select the " + kind);
        // For these commands the step's action is itself the table's key. A form added to the
        // table under its action's name stays out of reach of getForm until the name is listed
        // here, and a name listed without a table entry would trip the assertion in
        // getCommandForm.
        for (const auto* key : { "insert silence", "mix", "crossfade loop", "repair clicks", "strip silence", "convert sample rate",
                                 "modify sample rate", "set volume", "set pan", "voiceover ducking", "threshold", "define tracks",
                                 "nudge markers" })
            if (action == key)
                return getCommandForm (key);
        return {};
    }
}

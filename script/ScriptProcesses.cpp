/*
 * Turns a line that names a process, or one of a few fixed commands, into a ScriptStep: an action
 * and its parameters. parseProcessLine tries the fixed commands in order and falls back to the
 * process in the registry whose name starts the line. The branch that claims a line either returns
 * its step or fills in error and returns nothing. Settings after a command are mostly cut at the
 * commas outside quotes, then read part by part. The helpers share no state, so a call's whole
 * outcome is its result, error and recognised.
 */
#include "processing/ParameterCurve.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using scriptdetail::formatNumber;

        /** The parts of a text between commas that stand outside double quotes, trimmed. */
        juce::StringArray splitOutsideQuotes (const juce::String& text)
        {
            // The quotes stay in the parts, because takeQuoted looks for them afterwards: "Mix"
            // 50%, "Mode" "A, B" gives the two parts "Mix" 50% and "Mode" "A, B".
            juce::StringArray parts;
            juce::String current;
            bool inQuotes = false;
            for (auto c : text)
            {
                if (c == '"')
                    inQuotes = ! inQuotes;
                if (c == ',' && ! inQuotes)
                {
                    parts.add (current.trim());
                    current.clear();
                    continue;
                }
                current += juce::String::charToString (c);
            }
            // Empty text gives no parts, but a comma at the end leaves an empty last part: a,
            // gives "a" and "". The callers refuse an empty part, so a stray comma is reported
            // instead of being dropped.
            if (current.trim().isNotEmpty() || ! parts.isEmpty())
                parts.add (current.trim());
            return parts;
        }

        /** A quoted text at the start: its inside and what follows; none without both quotes. */
        std::optional<std::pair<juce::String, juce::String>> takeQuoted (const juce::String& text)
        {
            const auto t = text.trimStart();
            if (! t.startsWithChar ('"'))
                return {};
            // The search starts at 1 to pass the opening quote. Two quotes in a row give an empty
            // inside, not a failure, so a caller that needs a name tests for that itself.
            const auto end = t.indexOfChar (1, '"');
            if (end < 0)
                return {};
            return std::make_pair (t.substring (1, end), t.substring (end + 1).trim());
        }

        // A loose test: a digit, sign or point first and a digit somewhere. "-3 db" and "50%"
        // pass; "-" and "about 3" don't. The unit isn't looked at.
        bool isAmount (const juce::String& text)
        {
            const auto t = text.trim();
            return t.isNotEmpty() && juce::String ("0123456789.-+").containsChar (t[0]) && t.containsAnyOf ("0123456789");
        }

        /** The registry's process whose script name starts the line, the longest such name. */
        const ProcessInfo* findProcess (const juce::String& lowerLine, const ProcessRegistry& registry, juce::String& name)
        {
            // The name must come in empty, since its length is the mark to beat. Of two names of
            // equal length the first one found stays.
            const ProcessInfo* best = nullptr;
            for (const auto& info : registry.getDescriptions())
            {
                const auto candidate = scriptdetail::processName (info);
                if (candidate.isEmpty() || candidate.length() <= name.length() || ! lowerLine.startsWith (candidate))
                    continue;
                // The name must end at a space or at the end of the line, so a process called
                // "fade" wouldn't claim "faded".
                if (lowerLine.length() > candidate.length() && lowerLine[candidate.length()] != ' ')
                    continue;
                best = &info;
                name = candidate;
            }
            return best;
        }
    }

    //==============================================================================
    std::optional<ScriptStep> scriptdetail::parseProcessLine (const juce::String& input, const ProcessRegistry& registry,
                                                              juce::String& error, bool& recognised)
    {
        // Matching is done on lower, while values that keep their case are cut from line. Lowering
        // goes character by character, so a position found in one holds in the other.
        const auto line = input.trim();
        const auto lower = line.toLowerCase();
        // Set ahead of all the returns, so a line with a known command but a bad value still
        // counts as recognised and its error stands. Only a failed process lookup at the end takes
        // it back.
        recognised = true;
        ScriptStep step;

        // These take no settings, so the whole line must match. That also leaves "repair clicks"
        // to its own branch further down.
        for (const auto* action : { "repair click", "convert to mono", "convert to stereo" })
            if (lower == action)
            {
                step.action = action;
                return step;
            }

        if (lower.startsWith ("plug-in "))
        {
            // Cut from line, not lower, so the plug-in's name keeps its capitals; 8 is the length
            // of "plug-in " with its space.
            const auto name = takeQuoted (line.substring (8));
            if (! name || name->first.isEmpty())
            {
                error = TRANS ("A plug-in is named in double quotes: plug-in \"Name\".");
                return {};
            }
            step.action = "plug-in";
            step.params.set ("name", name->first);
            juce::Array<juce::var> settings;
            auto rest = name->second;
            if (rest.isNotEmpty())
            {
                if (! rest.startsWithChar (','))
                {
                    error = TRANS ("A plug-in's settings follow its name after commas: plug-in \"Name\", \"Setting\" value.");
                    return {};
                }
                // The leading comma is dropped first; left in, it would make an empty first part,
                // which fails as a setting.
                for (const auto& part : splitOutsideQuotes (rest.substring (1)))
                {
                    const auto setting = takeQuoted (part);
                    if (! setting || setting->second.isEmpty())
                    {
                        error = TRANS ("A plug-in's setting is its name in double quotes and a value: \"Mix\" 50%.");
                        return {};
                    }
                    // The var made from this pointer below holds the object by reference count, so
                    // nothing here deletes it.
                    auto* object = new juce::DynamicObject();
                    object->setProperty ("setting", setting->first);
                    const auto value = takeQuoted (setting->second);
                    // A value counts as quoted only when nothing follows its closing quote. "Mode"
                    // "Soft" stores Soft with quoted true; "Mix" 50% stores 50% with quoted false.
                    const bool isQuoted = value && value->second.isEmpty();
                    object->setProperty ("value", isQuoted ? value->first : setting->second);
                    object->setProperty ("quoted", isQuoted);
                    settings.add (juce::var (object));
                }
            }
            // Stored even when empty, so a plug-in step has a settings list whether or not the
            // line gave any.
            step.params.set ("settings", settings);
            return step;
        }

        // The line is trimmed, so a bare "normalize to" has lost its last space and doesn't match
        // here; it goes on to the process lookup. The level is kept as text with its unit, such as
        // "-1 db".
        if (lower.startsWith ("normalize to "))
        {
            const auto level = line.substring (13).trim();
            if (! isAmount (level))
            {
                error = TRANS ("\"{0}\" isn't a level.").replace ("{0}", level);
                return {};
            }
            step.action = "normalize";
            step.params.set ("level", level);
            return step;
        }

        for (const auto* action : { "convert sample rate", "modify sample rate" })
        {
            const auto prefix = juce::String (action) + " to ";
            if (! lower.startsWith (prefix))
                continue;
            const auto rate = line.substring (prefix.length()).trim();
            // Digits and points only, so a unit or a sign is refused: "44100" becomes the number
            // 44100, while "44.1 khz" is an error. The second test turns away zero.
            if (! rate.containsOnly ("0123456789.") || rate.getDoubleValue() <= 0.0)
            {
                error = TRANS ("\"{0}\" isn't a sample rate.").replace ("{0}", rate);
                return {};
            }
            step.action = action;
            step.params.set ("rate", rate.getDoubleValue());
            return step;
        }

        if (lower.startsWith ("mix "))
        {
            const auto amount = line.substring (4).trim();
            // The percent sign is required, then dropped, and the amount is stored as a plain
            // number: "mix 50%" gives 50.
            if (! amount.endsWithChar ('%') || ! isAmount (amount))
            {
                error = TRANS ("Mix takes the clipboard's level as a percentage: mix 50%.");
                return {};
            }
            step.action = "mix";
            step.params.set ("amount", amount.dropLastCharacters (1).trim().getDoubleValue());
            return step;
        }

        if (lower == "crossfade loop" || lower.startsWith ("crossfade loop "))
        {
            step.action = "crossfade loop";
            // Read from lower, since each accepted part is a fixed word or a length in ms. Parts
            // are told apart by their content, so their order is free: "both, equal power, 20 ms"
            // sets at, shape and length.
            for (const auto& part : splitOutsideQuotes (lower.substring (14)))
            {
                if (part == "end into start" || part == "start from end" || part == "both")
                    step.params.set ("at", part);
                else if (part == "straight" || part == "equal power")
                    step.params.set ("shape", part);
                else if (isAmount (part) && part.endsWith ("ms"))
                    step.params.set ("length", part);
                else
                {
                    error = TRANS ("\"{0}\" isn't a crossfade setting.").replace ("{0}", part);
                    return {};
                }
            }
            return step;
        }

        for (const auto* action : { "repair clicks", "strip silence" })
        {
            const auto prefix = juce::String (action);
            if (lower != prefix && ! lower.startsWith (prefix + " "))
                continue;
            step.action = action;
            for (const auto& part : splitOutsideQuotes (line.substring (prefix.length())))
            {
                // The first word is the key and the rest is the value: "threshold -50 db" gives
                // threshold and "-50 db". Keys aren't checked against a list here. A part of one
                // word has no value and fails below.
                const auto key = part.upToFirstOccurrenceOf (" ", false, false).toLowerCase();
                const auto value = part.fromFirstOccurrenceOf (" ", false, false).trim();
                if (key.isEmpty() || value.isEmpty())
                {
                    error = TRANS ("\"{0}\" isn't a setting and its value.").replace ("{0}", part);
                    return {};
                }
                step.params.set (key, value);
            }
            return step;
        }

        // The amount follows directly here, where the general path below would want a setting's
        // name before it. Without GAIN in the registry the line goes on to that path.
        if (lower.startsWith ("gain ") && registry.find ("GAIN") != nullptr)
        {
            const auto gain = line.substring (5).trim();
            if (! isAmount (gain))
            {
                error = TRANS ("\"{0}\" isn't a gain.").replace ("{0}", gain);
                return {};
            }
            step.action = "process";
            step.params.set ("process", processName (*registry.find ("GAIN")));
            // A leading plus is dropped, so "+3 db" and "3 db" make the same step.
            step.params.set ("gain", gain.startsWithChar ('+') ? gain.substring (1) : gain);
            return step;
        }

        if (lower == "normalize rms" || lower.startsWith ("normalize rms ") || lower.startsWith ("normalize rms,"))
        {
            // Without this process the line falls through to the general lookup.
            if (const auto* info = registry.find ("NRMS"))
            {
                step.action = "process";
                step.params.set ("process", processName (*info));
                auto rest = line.substring (13).trim();
                if (rest.startsWithIgnoreCase ("to "))
                {
                    step.params.set ("rms level", rest.substring (3).upToFirstOccurrenceOf (",", false, false).trim());
                    // For "to -18 db, ceiling -1 db" the level is "-18 db" and ", ceiling -1 db"
                    // is left, whose comma and space are trimmed next. With no comma nothing is
                    // left, and the ceiling stays unset.
                    rest = rest.fromFirstOccurrenceOf (",", true, false);
                }
                rest = rest.trimCharactersAtStart (", ");
                if (rest.startsWithIgnoreCase ("ceiling "))
                    step.params.set ("peak ceiling", rest.substring (8).trim());
                else if (rest.isNotEmpty())
                {
                    error = TRANS ("\"{0}\" isn't a setting of Normalize (RMS).").replace ("{0}", rest);
                    return {};
                }
                return step;
            }
        }

        juce::String name;
        const auto* info = findProcess (lower, registry, name);
        if (info == nullptr)
        {
            recognised = false;
            return {};
        }

        step.action = "process";
        step.params.set ("process", name);
        const auto rest = line.substring (name.length()).trim();
        // For these two the rest of the line is a single shape and isn't split into settings. With
        // no shape given the parameter stays unset.
        if (info->id == "FAIN" || info->id == "FAOU")
        {
            if (rest.isNotEmpty())
                step.params.set ("shape", rest.toLowerCase());
            return step;
        }

        for (const auto& part : splitOutsideQuotes (rest))
        {
            const auto lowerPart = part.toLowerCase();
            juce::String key;
            // The longest matching name wins, so with settings "mix" and "mix depth" the part "mix
            // depth 20%" sets the second to "20%". The space required after the name, in a trimmed
            // part, means that a value follows it.
            for (const auto& spec : info->parameters)
            {
                const auto candidate = parameterName (spec);
                if (candidate.length() > key.length() && lowerPart.startsWith (candidate + " "))
                    key = candidate;
            }
            if (key.isEmpty())
            {
                error = TRANS ("{0} has no setting \"{1}\".").replace ("{0}", name).replace ("{1}", part);
                return {};
            }
            step.params.set (key, part.substring (key.length()).trim());
        }
        return step;
    }
}

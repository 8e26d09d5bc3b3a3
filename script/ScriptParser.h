#pragma once

#include "document/Localization.h"
#include "script/Script.h"
#include "script/ScriptReader.h"

namespace varn::scriptdetail
{
    /** What every command family reads with: the cleaned line as written (for names and
        messages), the registry, and the one message of a failure. */
    struct LineContext
    {
        const juce::String& text;
        const ProcessRegistry& registry;
        juce::String& error;

        std::optional<ScriptStep> fail (const juce::String& message)
        {
            error = message;
            return {};
        }

        /** The step when nothing is left over, else the end-check message. */
        std::optional<ScriptStep> end (const Reader& r, ScriptStep step)
        {
            if (! r.done())
                return fail (tr ("Varn didn't understand \"{0}\" at the end of \"{1}\".", r.rest(), text));
            return step;
        }
    };

    /** A family's answer: nothing when the line is not its command (the dispatch tries the
        next), else the step or the failure. */
    struct Outcome
    {
        bool taken = false;
        std::optional<ScriptStep> step;

        static Outcome notMine()                                { return {}; }
        static Outcome of (std::optional<ScriptStep> s)         { return { true, std::move (s) }; }
    };

    /** A step of the action, which must be a literal: its text is made once per literal. */
    ScriptStep makeStep (const char* action);

    /** Sets a parameter by a literal key, whose identifier is looked up once per key rather
        than in the shared pool on every line. */
    void put (ScriptStep& step, const char* key, const juce::var& value);
    juce::String inQuotes (const juce::String& text);

    // The families, each reading from the first token; see the dispatch in ScriptParser.cpp.
    Outcome parseInsertCommands (Reader&, LineContext&);        // insert N, set/remove/bypass/unbypass insert, plug-in
    Outcome parsePlugIn (Reader&, LineContext&);
    Outcome parseCurvesAndClear (Reader&, LineContext&);        // volume curve, pan curve, clear
    Outcome parseSelect (Reader&, LineContext&);
    Outcome parseGoTo (Reader&, LineContext&);
    Outcome parseInsertSilence (Reader&, LineContext&);
    Outcome parseMix (Reader&, LineContext&);
    Outcome parseDenoise (Reader&, LineContext&);
    Outcome parseSeparate (Reader&, LineContext&);
    Outcome parseStem (Reader&, LineContext&);                  // gives way after "remove"
    Outcome parseDeleteExceptAudio (Reader&, LineContext&);
    Outcome parseDeleteWords (Reader&, LineContext&);           // gives way without a word target
    Outcome parseTranspose (Reader&, LineContext&);
    Outcome parseDucking (Reader&, LineContext&);               // voiceover ducking, duck
    Outcome parseChangeSpeed (Reader&, LineContext&);
    Outcome parseSet (Reader&, LineContext&);
    Outcome parseMarkerCommands (Reader&, LineContext&);        // nudge, rename, regions from markers, marker/region/loop
    Outcome parseNormalize (Reader&, LineContext&);
    Outcome parseGain (Reader&, LineContext&);
    Outcome parseFade (Reader&, LineContext&);
    Outcome parseSampleRate (Reader&, LineContext&);
    Outcome parseFinding (Reader&, LineContext&);               // threshold, define tracks
    Outcome parseSettingsCommands (Reader&, LineContext&);      // repair clicks, strip silence, crossfade loop
    Outcome parseFileCommands (Reader&, LineContext&);          // add track from, open, save as (project)
    Outcome parseProcessByName (Reader&, LineContext&);

    /** The points of a curve, each a time and a value from valueOf; the message of a
        failure, or empty. */
    juce::String takeCurvePoints (Reader&, juce::Array<juce::var>& points,
                                  const std::function<std::optional<juce::String> (Reader&, juce::String& error)>& valueOf);
    std::optional<int> takeSlot (Reader&);
}

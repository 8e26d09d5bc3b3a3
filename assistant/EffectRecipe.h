#pragma once

#include "analysis/TranscriptWords.h"
#include "processing/ProcessInfo.h"
#include "processing/ToneSpec.h"

#include <optional>
#include <vector>

namespace varn
{
    /** What an English edit request asks for, between the code that reads the request and
        the editor that carries it out. A plain value: built once, copied or moved freely. */
    struct EffectRecipe
    {
        /** The one part of the audio the recipe works on: a stem or a track or channel. */
        struct Part
        {
            juce::String name;           // a stem name, or a track or channel name as written
            bool allBut = false;         // everything except name
            juce::String phrase;         // the request's words for the part, for notes
            juce::StringArray listedWith; // other tracks or channels listed with this one

            /** Exactly (with case) one of "vocals", "drums", "bass", "guitar", "piano", "other". */
            bool isStem() const;
        };

        enum PartAction : juce::int32 { none = 0, remove = 1, isolate = 2 };

        /** A tone and how long it lasts when nothing is selected. */
        struct Tone
        {
            ToneSpec spec;
            double seconds = 2.0;
        };

        std::vector<ProcessStep> steps;
        juce::StringArray summary;
        juce::StringArray notUnderstood;
        std::optional<TranscriptEdit> transcriptEdit;
        std::optional<Tone> tone;
        std::optional<std::pair<bool, bool>> problemFixes;   // plosives, sibilance
        std::optional<Part> part;
        PartAction partAction = none;
        bool needsAnalysis = false;

        /** Has a step, a transcript edit, a tone, problem fixes or a part action. */
        bool doesSomething() const
        {
            return ! steps.empty() || transcriptEdit.has_value() || tone.has_value() || problemFixes.has_value()
                || partAction != none;
        }
    };
}

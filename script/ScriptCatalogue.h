#pragma once

#include "processing/ProcessInfo.h"
#include "script/ScriptStep.h"

#include <functional>
#include <optional>
#include <vector>

namespace varn
{
    class ProcessRegistry;

    /** The language's vocabulary as users and assistants see it (the command catalogue, the
        example lines, the plain-text reference), the checks made before a script runs, and
        the settings forms of its commands. Pure functions of the registry; any thread. */
    namespace Script
    {
        /** One command of the batch window's step list. */
        struct CatalogueEntry
        {
            juce::String section, title, example;
        };

        /** The fixed commands and one entry per scriptable process, sorted into sections. */
        std::vector<CatalogueEntry> getCatalogue (const ProcessRegistry& registry);

        /** The lines the parser searches for a "Did you mean" suggestion. */
        juce::StringArray getExamples (const ProcessRegistry& registry);

        /** Every command's example by section, then every process's settings with their
            ranges and defaults: the description of the language the assistants receive. */
        juce::String getReference (const ProcessRegistry& registry);

        /** A step acts where words are said, so the document needs a transcript. */
        bool needsTranscript (const std::vector<ScriptStep>& steps);

        /** A step separates stems or denoises, so the separation tool must be installed. */
        bool needsDemucs (const std::vector<ScriptStep>& steps);

        /** The steps with "material" "music" dropped from denoise steps when the request
            never spoke of music. */
        std::vector<ScriptStep> keptToRequest (std::vector<ScriptStep> steps, const juce::String& request);

        //==============================================================================
        /** The settings dialog of a script command: its fields as a process description, the
            values a parsed step stands for, and the line that values make. */
        struct Form
        {
            ProcessInfo info;
            std::function<juce::NamedValueSet (const ScriptStep&)> fromStep;
            std::function<juce::String (const juce::NamedValueSet&)> toLine;
        };

        /** The form of a command that is no registry process ("mix", "crossfade loop" ...);
            a key the table lacks gives its first form in key order. Built once; any thread. */
        const Form& getCommandForm (const juce::String& key);

        /** The form of any parsed step that has settings: registry processes and normalize
            through the registry (which must outlive the form), the commands through their
            table; none for a step without settings. */
        std::optional<Form> getForm (const ScriptStep& step, const ProcessRegistry& registry);

        /** The values as the form's line reads back, which a replay of the line runs with; the
            values themselves when the line does not parse. */
        juce::NamedValueSet readBack (const Form& form, const juce::NamedValueSet& values, const ProcessRegistry& registry);
    }

    namespace scriptdetail
    {
        /** The 21 commands that are a whole line by themselves ("cut", "save" ...). */
        const juce::StringArray& getSimpleCommands();
    }
}

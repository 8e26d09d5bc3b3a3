#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** One parameter of a process: how the dialog shows it and where its value travels. */
    struct ParameterSpec
    {
        juce::String id;   // key in the parameter set
        juce::String name; // dialog label
        juce::String unit; // shown after the value; empty when none
        double minimum = 0.0, maximum = 1.0, defaultValue = 0.0, step = 0.0;

        /** Not empty for a choice: the value is the chosen index, 0-based. */
        juce::StringArray choices;

        /** Empty, or "key=value": shown only while the integer value of key equals value. */
        juce::String shownWhen;

        /** The value is a breakpoint curve over the selection rather than a number. */
        bool isCurve = false;

        /** Whether the dialog shows this parameter for the current values (a missing key reads as 0). */
        bool isShown (const juce::NamedValueSet& params) const;

        /** A number parameter. */
        static ParameterSpec number (const juce::String& id, const juce::String& name, const juce::String& unit,
                                     double minimum, double maximum, double defaultValue, double step);

        /** A choice among the texts; its value is the chosen index. */
        static ParameterSpec choice (const juce::String& id, const juce::String& name,
                                     const juce::StringArray& choices, int defaultIndex = 0);

        /** This parameter, shown only while condition ("key=value") holds. */
        ParameterSpec shownOnlyWhen (const juce::String& condition) const;
    };

    //==============================================================================
    /** What a process says about itself: its id, menu text, parameters and presets. */
    struct ProcessInfo
    {
        struct Preset
        {
            juce::String name;
            juce::NamedValueSet params; // keyed by parameter id

            static Preset make (const char* name, std::initializer_list<std::pair<const char*, double>> values);
        };

        juce::String id;       // four characters, the key of the registry and of scripts
        juce::String title;    // menu text, ending in "..." when a dialog opens first
        juce::String category; // menu group
        std::vector<ParameterSpec> parameters;
        bool inScripts = false;
        bool changesLength = false;
        std::vector<Preset> presets;

        /** A description offered in scripts, as every registered built-in process is. */
        static ProcessInfo builtIn (const juce::String& id, const juce::String& title, const juce::String& category,
                                    bool changesLength = false);

        /** Every parameter's default: a number, or for a curve the text of a flat curve. */
        juce::NamedValueSet getDefaultParams() const;
    };

    /** A parameter's value as a number, or defaultValue when the set lacks it. A missing
        parameter is never an error. */
    double getParam (const juce::NamedValueSet& params, const char* id, double defaultValue);

    //==============================================================================
    /** A process id with its parameters: one step of a chain, a script or a recipe. */
    struct ProcessStep
    {
        juce::String id;
        juce::NamedValueSet params;
    };
}

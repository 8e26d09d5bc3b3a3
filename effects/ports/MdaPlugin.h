#pragma once

#include "effects/BuiltInPlugin.h"

namespace varn
{
    /** The base of the ported mda effects: a BuiltInPlugin with levels and a maker of its own.
        The ports themselves come later; until then there are no names and nothing is made. */
    class MdaPlugin : public BuiltInPlugin
    {
    public:
        /** The port names in table order. */
        static const juce::StringArray& getNames();
        /** The port whose table name equals `name` exactly, or null. */
        static std::unique_ptr<MdaPlugin> create (const juce::String& name);

    protected:
        using BuiltInPlugin::BuiltInPlugin;
    };
}

#include "effects/ports/MdaPlugin.h"

namespace varn
{
    const juce::StringArray& MdaPlugin::getNames()
    {
        static const juce::StringArray names;
        return names;
    }

    std::unique_ptr<MdaPlugin> MdaPlugin::create (const juce::String&)
    {
        return nullptr;
    }
}

#include "ui/UserGuide.h"

namespace varn
{
    namespace
    {
        juce::String comparable (const juce::String& name)
        {
            return name.trim().trimCharactersAtEnd (juce::String::fromUTF8 (".\xe2\x80\xa6")).trimEnd();
        }
    }

    int UserGuide::findCommand (const juce::String& name, const juce::ApplicationCommandManager& commands)
    {
        const auto wanted = comparable (name);
        if (wanted.isEmpty())
            return 0;

        for (int i = 0; i < commands.getNumCommands(); ++i)
        {
            const auto* info = commands.getCommandForIndex (i);
            const auto& english = info->description.isNotEmpty() ? info->description : info->shortName;
            if (comparable (english).equalsIgnoreCase (wanted))
                return info->commandID;
        }
        return 0;
    }
}

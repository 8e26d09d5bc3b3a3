#include "platform/InputChannels.h"

namespace varn
{
    std::optional<juce::StringArray> InputChannels::getNames (const juce::String&)
    {
        // ALSA and JACK name no input channels beyond what the device reports itself.
        return std::nullopt;
    }
}

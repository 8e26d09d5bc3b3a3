#pragma once

#include "effects/builtins/BuiltInPlugin.h"

#include <memory>

namespace varn
{
    /** The editor of a built-in effect: its own for the effects that have one, at its size, the
        generic editor of parameter rows for every other (the de-reverb effect, the ports). */
    std::unique_ptr<juce::AudioProcessorEditor> createBuiltInEditor (BuiltInPlugin& plugin);

    /** Makes every built-in effect open its editor through createBuiltInEditor. Once, at
        start-up, before any effect exists. */
    void installBuiltInEditors();
}

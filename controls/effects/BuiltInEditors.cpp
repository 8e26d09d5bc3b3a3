/*
 * Picks the editor for a built-in effect by its run-time type, with the generic editor as the
 * fallback, and registers that choice as the factory shared by all BuiltInPlugin objects.
 */
#include "controls/effects/BuiltInEditors.h"

#include "controls/effects/BrimtoneEditor.h"
#include "controls/effects/ClickAndCrackleEditor.h"
#include "controls/effects/GenericEditor.h"
#include "controls/effects/HumAndRumbleEditor.h"
#include "controls/effects/KelvaneEditor.h"
#include "controls/effects/NoiseReductionEditor.h"

namespace varn
{
    std::unique_ptr<juce::AudioProcessorEditor> createBuiltInEditor (BuiltInPlugin& plugin)
    {
        // The casts are tried in order and the first match wins, so a class derived from one of
        // these types needs its own test above its base's.
        if (auto* eq = dynamic_cast<BrimtonePlugin*> (&plugin))
            return std::make_unique<BrimtoneEditor> (*eq);
        if (auto* compressor = dynamic_cast<KelvanePlugin*> (&plugin))
            return std::make_unique<KelvaneEditor> (*compressor);
        if (auto* noise = dynamic_cast<NoiseReductionPlugin*> (&plugin))
            return std::make_unique<NoiseReductionEditor> (*noise);
        if (auto* clicks = dynamic_cast<ClickAndCracklePlugin*> (&plugin))
            return std::make_unique<ClickAndCrackleEditor> (*clicks);
        if (auto* hum = dynamic_cast<HumAndRumblePlugin*> (&plugin))
            return std::make_unique<HumAndRumbleEditor> (*hum);
        return createGenericEditor (plugin);
    }

    void installBuiltInEditors()
    {
        // The lambda captures nothing, so the static factory can keep it for any length of time
        // without a dangling reference.
        BuiltInPlugin::editorFactory = [] (BuiltInPlugin& plugin) { return createBuiltInEditor (plugin); };
    }
}

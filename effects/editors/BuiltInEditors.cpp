/*
 * Chooses an editor by the effect's run-time type and installs that choice as the factory
 * BuiltInPlugin uses.
 */
#include "effects/editors/BuiltInEditors.h"

#include "effects/editors/BrimtoneEditor.h"
#include "effects/editors/GenericEditor.h"
#include "effects/editors/KelvaneEditor.h"

namespace varn
{
    std::unique_ptr<juce::AudioProcessorEditor> createBuiltInEditor (BuiltInPlugin& plugin)
    {
        if (auto* eq = dynamic_cast<BrimtonePlugin*> (&plugin))
            return std::make_unique<BrimtoneEditor> (*eq);
        if (auto* compressor = dynamic_cast<KelvanePlugin*> (&plugin))
            return std::make_unique<KelvaneEditor> (*compressor);
        // Effects that fail both casts, such as NoiseReductionPlugin, get the generic editor.
        return createGenericEditor (plugin);
    }

    void installBuiltInEditors()
    {
        BuiltInPlugin::editorFactory = [] (BuiltInPlugin& plugin) { return createBuiltInEditor (plugin); };
    }
}

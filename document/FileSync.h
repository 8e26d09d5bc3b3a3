#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Makes a written file durable before it replaces anything (a rename of an unsynced
        file can leave an empty file under the old name after a power cut), giving it the
        permissions of the file it replaces when there is one. */
    bool syncFile (const juce::File& file, const juce::File& replaced = {});

    /** Makes the renames in a folder durable. */
    void syncFolder (const juce::File& folder);
}

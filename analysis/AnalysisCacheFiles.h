#pragma once

#include <juce_core/juce_core.h>

namespace varn::AnalysisCacheFiles
{
    /** The rule both caches check a stored rate by: equal within double rounding. */
    bool sameRate (double stored, double wanted);

    bool isNumber (const juce::var& value);

    /** The cache's JSON object, or void when the file is missing, broken or of another version. */
    juce::var readEntry (const juce::File& file);

    /** Replaces the file with the value as one line of JSON (UTF-8 without a byte-order mark). */
    bool writeEntry (const juce::File& file, const juce::var& value);

    /** Marks an entry as recently used. */
    void touch (const juce::File& file);

    /** Deletes all but the keep newest "*.json" files directly in the folder. */
    void prune (const juce::File& folder, int keep);
}

/*
 * Reads, writes and ages the JSON files that a cache keeps in a folder. An entry is accepted only
 * when its version is the number 1, and sameRate is the test for a rate stored in it. Touching an
 * entry renews its modification time, which is what prune sorts by, so entries touched on use are
 * kept longest.
 */
#include "analysis/AnalysisCacheFiles.h"

#include "document/JsonParser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varn::AnalysisCacheFiles
{
    bool sameRate (double stored, double wanted)
    {
        // NaN never matches here, and an infinity matches only itself.
        if (! std::isfinite (stored) || ! std::isfinite (wanted))
            return stored == wanted;
        const auto difference = std::abs (stored - wanted);
        // At 44100 the allowed difference is about 1e-11; the fixed minimum covers rates at or
        // next to zero.
        return difference <= std::numeric_limits<double>::min()
               || difference <= std::max (std::abs (stored), std::abs (wanted)) * std::numeric_limits<double>::epsilon();
    }

    bool isNumber (const juce::var& value)
    {
        // A bool or a string is refused, though var would convert either to a number.
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    juce::var readEntry (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};
        auto value = JsonParser::parseFile (file);
        if (! value.isObject() || ! isNumber (value["version"]) || (double) value["version"] != 1.0)
            return {};
        return value;
    }

    bool writeEntry (const juce::File& file, const juce::var& value)
    {
        if (! file.getParentDirectory().createDirectory())
            return false;
        return file.replaceWithText (juce::JSON::toString (value, true, 15), false, false, "\r\n");
    }

    void touch (const juce::File& file)
    {
        file.setLastModificationTime (juce::Time::getCurrentTime());
    }

    void prune (const juce::File& folder, int keep)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.json");
        if (files.size() <= keep)
            return;

        std::vector<std::pair<juce::int64, juce::File>> byTime;
        for (auto& f : files)
            byTime.emplace_back (f.getLastModificationTime().toMilliseconds(), f);
        std::stable_sort (byTime.begin(), byTime.end(), [] (auto& a, auto& b) { return a.first > b.first; });

        // A negative keep counts as 0, so every file found is deleted.
        for (size_t i = (size_t) std::max (keep, 0); i < byTime.size(); ++i)
            byTime[i].second.deleteFile();
    }
}

#pragma once

#include "document/MarkerList.h"

#include <functional>

namespace varn
{
    class AppContext;

    /** "Edit Marker": name, position in the program-wide time unit (with its Units row) and
        whether it is anchored to its audio. A valid OK (0 <= position <= documentLength) hands
        the edited marker (same id) to onChange; otherwise an error box and the form stays.
        Delete, shown when onDelete is set, closes the form and calls it. Returns at once;
        message thread only. */
    void showMarkerDialog (AppContext& context, double sampleRate, juce::int64 documentLength, const Marker& marker,
                           std::function<void (const Marker&)> onChange, std::function<void()> onDelete);

    /** "Edit Region": name, start and end (start before end, within the document) and ISRC code
        (letters and digits, at most 12, stored upper case). */
    void showRegionDialog (AppContext& context, double sampleRate, juce::int64 documentLength, const Region& region,
                           std::function<void (const Region&)> onChange, std::function<void()> onDelete);
}

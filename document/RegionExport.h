#pragma once

#include "document/MarkerList.h"

#include <vector>

namespace varn
{
    /** Plans the export of a document's regions, or of the stretches between its markers,
        as separate files: which ranges and what each file is called. It only plans; the
        editor asks for the options and the folder and writes the files. */
    struct RegionExport
    {
        struct Settings
        {
            bool betweenMarkers = false;    // one piece per stretch between markers, else per region
            juce::String containing;        // trimmed; keeps pieces whose name holds it, ignoring case
            bool inSelection = false;       // keeps pieces overlapping a non-empty selection
            int naming = 0;                 // 0 "01 Name", 1 "Name", 2 "Base - 01 Name"
            juce::String prefix;
        };

        struct Piece
        {
            juce::Range<juce::int64> range;
            juce::String fileName;          // without extension, already safe

            bool operator== (const Piece&) const = default;
        };

        /** The longest file name Linux file systems take, in UTF-8 bytes. */
        static constexpr int maxNameBytes = 255;

        /** The pieces in export order; empty when nothing is to be exported. Names are at
            most maxBytes long in UTF-8, so a caller adding an extension passes less. */
        static std::vector<Piece> plan (const MarkerList& markers, juce::int64 length, juce::Range<juce::int64> selection,
                                        const juce::String& baseName, const Settings& settings, int maxBytes = maxNameBytes);

        /** A name that is a valid, visible file name: no path or reserved characters, no
            control characters, no leading full stops, at most maxBytes of UTF-8. */
        static juce::String safeFileName (const juce::String& name, int maxBytes = maxNameBytes);

        RegionExport() = delete;
    };
}

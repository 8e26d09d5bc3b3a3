/*
 * Turns a document's markers or regions into a list of export pieces, each a sample range with a
 * unique file name. Plan gathers candidates from one of the two sources, sorted by start, drops
 * those the settings exclude, then numbers and names the rest. Each name is built from the prefix
 * and label, cleaned as a whole, and given a counter if an earlier piece already has it. Nothing
 * here keeps state between calls or touches the disk.
 */
#include "document/RegionExport.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        using Range = juce::Range<juce::int64>;

        // A candidate before naming; its name is still the raw text, fallbacks included, and that
        // is what the name filter searches.
        struct Found
        {
            Range range;
            juce::String name;
        };

        // The longest start of the text that fits in the bytes, never splitting a character.
        juce::String truncateToBytes (const juce::String& text, int maxBytes)
        {
            if ((int) text.getNumBytesAsUTF8() <= maxBytes)
                return text;

            juce::String result;
            int bytes = 0;

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;
                const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);

                // With a limit of 2, "aé" gives "a": the second character needs two bytes and
                // would make three.
                if (bytes + size > maxBytes)
                    break;

                result += juce::String::charToString (c);
                bytes += size;
            }

            return result;
        }

        // Markers A at 30 and B at 70 in a length of 100 give Start 0-30, A 30-70 and B 70-100.
        // Each stretch takes the name of the marker that opens it, and with no markers inside, the
        // whole length is one "Start" piece.
        std::vector<Found> stretchesBetweenMarkers (const MarkerList& markers, juce::int64 length)
        {
            std::vector<Marker> inside;

            for (auto& m : markers.markers)
                if (m.position > 0 && m.position < length)
                    inside.push_back (m);

            // Stable, so among markers at one position the last in the list names the stretch that
            // follows.
            std::stable_sort (inside.begin(), inside.end(), [] (const Marker& a, const Marker& b) { return a.position < b.position; });

            std::vector<Found> found;
            juce::int64 start = 0;
            juce::String name ("Start");

            for (auto& m : inside)
            {
                // False for a second marker at the same position, which would otherwise add an
                // empty stretch.
                if (start < m.position)
                    found.push_back ({ { start, m.position }, name });

                name = m.name.isNotEmpty() ? m.name : juce::String ("Marker");
                start = m.position;
            }

            if (start < length)
                found.push_back ({ { start, length }, name });

            return found;
        }

        std::vector<Found> regionsOf (const MarkerList& markers, juce::int64 length)
        {
            std::vector<Found> found;

            // Regions that clip to nothing stay in here; plan removes them.
            for (auto& r : markers.regions)
                found.push_back ({ clipRangeToLength (r.range, length), r.name.isNotEmpty() ? r.name : juce::String ("Region") });

            std::stable_sort (found.begin(), found.end(), [] (const Found& a, const Found& b) { return a.range.getStart() < b.range.getStart(); });
            return found;
        }
    }

    //==============================================================================
    juce::String RegionExport::safeFileName (const juce::String& name, int maxBytes)
    {
        juce::String text;

        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            // Must come before the control character test below, which would turn these into
            // dashes: "a\tb" becomes "ab".
            if (c == '\r' || c == '\n' || c == '\t')
                continue;

            // Path and reserved characters, and control characters that no file name should hold.
            const bool replace = juce::String ("/\\:*?\"<>|").containsChar (c) || c < 0x20 || c == 0x7f;
            text += replace ? juce::String ("-") : juce::String::charToString (c);
        }

        text = text.trim();

        // Removing a full stop can uncover a space and then another full stop, so ". .a" takes two
        // rounds to become "a".
        while (text.startsWithChar ('.'))
            text = text.substring (1).trimStart();

        // The cut can end just after a space, hence the second trim.
        text = truncateToBytes (text, maxBytes).trimEnd();
        return text.isNotEmpty() ? text : juce::String ("Untitled");
    }

    std::vector<RegionExport::Piece> RegionExport::plan (const MarkerList& markers, juce::int64 length, Range selection,
                                                         const juce::String& baseName, const Settings& settings, int maxBytes)
    {
        auto candidates = settings.betweenMarkers ? stretchesBetweenMarkers (markers, length) : regionsOf (markers, length);

        // Filtering comes before numbering, so the exported numbers have no gaps. An empty
        // selection filters nothing, and ranges that merely touch the selection do not overlap it.
        std::erase_if (candidates, [&] (const Found& f)
        {
            return f.range.isEmpty()
                || (settings.containing.isNotEmpty() && ! f.name.containsIgnoreCase (settings.containing))
                || (settings.inSelection && ! selection.isEmpty()
                     && (selection.getStart() >= f.range.getEnd() || f.range.getStart() >= selection.getEnd()));
        });

        // At least two digits, more when the count needs them: 100 pieces start at "001".
        const auto width = std::max (2, juce::String ((juce::int64) candidates.size()).length());
        std::vector<Piece> pieces;

        for (size_t i = 0; i < candidates.size(); ++i)
        {
            const auto number = juce::String ((juce::int64) i + 1).paddedLeft ('0', width);
            const auto& name = candidates[i].name;

            const auto label = settings.naming == 1 ? name
                             : settings.naming == 2 ? baseName + " - " + number + " " + name
                                                    : number + " " + name;

            const auto base = safeFileName (settings.prefix + label, maxBytes);
            auto fileName = base;

            // Linux file names differ by case, so only equal names clash.
            for (int counter = 2;
                 std::any_of (pieces.begin(), pieces.end(), [&] (const Piece& p) { return p.fileName == fileName; });
                 ++counter)
            {
                // Each try starts again from base, so a third "Verse" becomes "Verse 3", not
                // "Verse 2 3". The base is shortened first to leave room for the suffix within
                // maxBytes.
                const auto suffix = " " + juce::String (counter);
                fileName = truncateToBytes (base, maxBytes - (int) suffix.getNumBytesAsUTF8()) + suffix;
            }

            pieces.push_back ({ candidates[i].range, fileName });
        }

        return pieces;
    }
}

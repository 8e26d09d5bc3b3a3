/*
 * Joins repeated chords and translates chord labels and key names into display symbols, transposed
 * names and MIDI notes. A label is split at its colon, its root becomes a pitch class from 0 (C)
 * to 11 (B), and name tables turn pitch classes back into text, with a spelling that depends on
 * the use. An unknown root or tonic makes the naming functions return their input unchanged and
 * getNotes() return nothing.
 */
#include "analysis/ChordRecognizer.h"

#include <array>
#include <map>

namespace varn
{
    std::vector<Annotation> ChordRecognizer::mergeRepeats (const std::vector<Annotation>& annotations, double sampleRate)
    {
        // One second in samples.
        const auto gap = (juce::int64) sampleRate;
        std::vector<Annotation> out;
        for (auto& a : annotations)
        {
            // Expects the input sorted by start, as only the last output item is compared. At
            // 44100 Hz, a pause of 44099 samples is bridged and one of 44100 is not. Overlaps give
            // a negative pause and merge as well, while a different chord in between keeps two
            // equal ones apart.
            if (! out.empty() && out.back().text == a.text && a.range.getStart() - out.back().range.getEnd() < gap)
            {
                auto& last = out.back();
                const auto start = std::min (last.range.getStart(), a.range.getStart());
                // The later item may lie inside the earlier one, so the larger end wins.
                const auto end = std::max ({ last.range.getEnd(), a.range.getEnd(), start });
                last.range = { start, end };
            }
            else
            {
                out.push_back (a);
            }
        }
        return out;
    }

    namespace
    {
        using Names = std::array<const char*, 12>;

        constexpr Names sharps { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        constexpr Names flats  { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
        // Used for chord roots when the key gives no preference.
        constexpr Names usual  { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
        // Tonic names for transposeKey(). They differ by mode: pitch class 1 is Db in major but C#
        // in minor, and 8 is Ab or G#.
        constexpr Names majors { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
        constexpr Names minors { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };

        int indexIn (const Names& names, const juce::String& name)
        {
            for (int i = 0; i < 12; ++i)
                if (name == names[(size_t) i])
                    return i;

            return -1;
        }

        // Exact and case-sensitive: Cb, E# and lower-case names have no pitch class.
        int pitchClassOf (const juce::String& name)
        {
            const int sharp = indexIn (sharps, name);
            // Natural notes are in both tables, so the second search matters only for flats.
            return sharp >= 0 ? sharp : indexIn (flats, name);
        }

        struct Label
        {
            juce::String root, quality, fromColon;
        };

        Label split (const juce::String& label)
        {
            const int colon = label.indexOfChar (':');
            if (colon < 0)
                return { label.trim(), {}, {} };

            // "F#:min7" gives "F#", "min7" and ":min7". The last part keeps its colon and blanks
            // so that transpose() can put it back exactly as it was.
            return { label.substring (0, colon).trim(), label.substring (colon + 1).trim(), label.substring (colon) };
        }

        juce::String tonicOf (const juce::String& key)
        {
            return key.upToFirstOccurrenceOf (" ", false, false).trim();
        }

        bool isMinor (const juce::String& key)
        {
            return key.containsIgnoreCase ("minor");
        }

        int wrap (int pitchClass)
        {
            // The remainder of a negative number is negative in C++: -1 stays -1 and becomes 11
            // here.
            const int n = pitchClass % 12;
            return n < 0 ? n + 12 : n;
        }

        const Names& spellingFor (const juce::String& key)
        {
            const auto tonic = tonicOf (key);
            // A key name that is empty or has no known tonic ends here with the mixed spelling.
            int p = pitchClassOf (tonic);
            if (p < 0)
                return usual;

            // D minor (2) becomes F major (5) and takes flats; E minor (4) becomes G major (7) and
            // takes sharps.
            if (isMinor (key))
                p = (p + 3) % 12;     // its relative major

            // The flat test comes first, so C# major (pitch class 1) spells with flats.
            if (tonic.endsWith ("b") || p == 1 || p == 3 || p == 5 || p == 8 || p == 10)
                return flats;
            if (tonic.endsWith ("#") || p == 2 || p == 4 || p == 6 || p == 7 || p == 9 || p == 11)
                return sharps;

            // Reached for pitch class 0, so C major and A minor use the mixed names.
            return usual;
        }

        juce::String symbolOf (const juce::String& quality)
        {
            // Built once on first use and only read afterwards, which is what lets several threads
            // look names up together.
            static const std::map<juce::String, juce::String> symbols {
                { "", "" },           { "maj", "" },       { "min", "m" },       { "dim", "dim" },
                { "aug", "aug" },     { "min6", "m6" },    { "maj6", "6" },      { "min7", "m7" },
                { "minmaj7", "m(maj7)" }, { "maj7", "maj7" }, { "7", "7" },      { "dim7", "dim7" },
                { "hdim7", "m7b5" },  { "sus2", "sus2" },  { "sus4", "sus4" }
            };

            const auto found = symbols.find (quality);
            // A quality outside the table is shown as written: "C:maj/3" becomes "Cmaj/3".
            return found != symbols.end() ? found->second : quality;
        }

        const std::vector<int>* intervalsOf (const juce::String& quality)
        {
            static const std::map<juce::String, std::vector<int>> intervals {
                { "", { 0, 4, 7 } },         { "maj", { 0, 4, 7 } },        { "min", { 0, 3, 7 } },
                { "dim", { 0, 3, 6 } },      { "aug", { 0, 4, 8 } },        { "min6", { 0, 3, 7, 9 } },
                { "maj6", { 0, 4, 7, 9 } },  { "min7", { 0, 3, 7, 10 } },   { "minmaj7", { 0, 3, 7, 11 } },
                { "maj7", { 0, 4, 7, 11 } }, { "7", { 0, 4, 7, 10 } },      { "dim7", { 0, 3, 6, 9 } },
                { "hdim7", { 0, 3, 6, 10 } }, { "sus2", { 0, 2, 7 } },      { "sus4", { 0, 5, 7 } }
            };

            const auto found = intervals.find (quality);
            // The pointer stays valid after the return because the map is static.
            return found != intervals.end() ? &found->second : nullptr;
        }
    }

    //==============================================================================
    juce::String ChordRecognizer::getDisplayName (const juce::String& label, const juce::String& key)
    {
        const auto parts = split (label);
        const int root = pitchClassOf (parts.root);
        if (root < 0)
            return label;

        // "A#:min7" in F major has pitch class 10, is spelled with flats and reads "Bbm7".
        return juce::String (spellingFor (key)[(size_t) root]) + symbolOf (parts.quality);
    }

    juce::String ChordRecognizer::transpose (const juce::String& label, int semitones)
    {
        const int root = pitchClassOf (split (label).root);
        // Whole octaves return the label untouched, so "Bb:maj" keeps its flat when moved by 12;
        // moved by 3 it becomes "C#:maj".
        if (semitones % 12 == 0 || root < 0)
            return label;

        return juce::String (sharps[(size_t) wrap (root + semitones)]) + split (label).fromColon;
    }

    juce::String ChordRecognizer::transposeKey (const juce::String& key, int semitones)
    {
        const int tonic = pitchClassOf (tonicOf (key));
        if (semitones % 12 == 0 || tonic < 0)
            return key;

        const int space = key.indexOfChar (' ');
        const auto rest = space >= 0 ? key.substring (space) : juce::String();
        // The mode picks the table: one semitone down, "A minor" becomes "G# minor" and "A major"
        // becomes "Ab major".
        const auto& names = isMinor (key) ? minors : majors;
        return juce::String (names[(size_t) wrap (tonic + semitones)]) + rest;
    }

    std::vector<int> ChordRecognizer::getNotes (const juce::String& label)
    {
        const auto parts = split (label);
        // The part after a slash is cut off, so "C:maj/3" sounds like "C:maj". Without a colon,
        // "C/E" counts as a root, is not found and gives no notes.
        const auto quality = parts.quality.upToFirstOccurrenceOf ("/", false, false).trim();
        const int root = pitchClassOf (parts.root);
        const auto* intervals = intervalsOf (quality);
        if (intervals == nullptr || root < 0)
            return {};

        // Roots from C to F# start at 60 and those from G to B at 48, which keeps the upper root
        // between 55 and 66.
        const int base = root <= 6 ? 60 : 48;
        // The bass note comes first, from 36 to 47. "A:min7" gives 45, then 57, 60, 64 and 67.
        std::vector<int> notes { 36 + root };
        for (const int interval : *intervals)
            notes.push_back (base + root + interval);

        return notes;
    }
}

/*
 * Tests the text side of chords and song sections: spelling a label for a key, transposing labels
 * and keys, turning a chord into note numbers and reading a section's kind from a marker's name.
 * Each test is a table of inputs and expected results, with no audio involved. Input that isn't
 * understood comes back unchanged, or gives an empty or "none" result.
 */
#include "analysis/ChordRecognizer.h"
#include "analysis/SongStructure.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (ChordNames, DisplayNamesAreSpelledForTheKey)
    {
        struct Case { const char* label; const char* key; const char* shown; };

        // The usual names mix sharps and flats: D# is shown as Eb and G# as Ab, but C# stays C#. A
        // root in lower case isn't recognised, so "bb:min" comes back whole.
        for (const auto& c : { Case { "A#:min", "F minor", "Bbm" },        // relative major Ab: flats
                               Case { "D#:7", "", "Eb7" },                 // no key: the usual names
                               Case { "F#:hdim7", "G major", "F#m7b5" },
                               Case { "C#", "C major", "C#" },
                               Case { "A#:maj", "Gb major", "Bb" },        // its "b"
                               Case { "A#:maj", "F# major", "A#" },        // pitch class 6
                               Case { "A#:maj", "C# major", "Bb" },        // pitch class 1 before the "#"
                               Case { "G#:min", "A minor", "Abm" },        // C major: the usual names
                               Case { "C:minmaj7", "", "Cm(maj7)" },
                               Case { "C:add9", "", "Cadd9" },             // unknown qualities as they are
                               Case { "N", "C major", "N" },
                               Case { "bb:min", "", "bb:min" } })
            EXPECT_EQ (ChordRecognizer::getDisplayName (c.label, c.key), c.shown) << c.label << " in " << c.key;
    }

    TEST (ChordNames, TransposingMovesTheRootAndKeepsTheRest)
    {
        struct Case { const char* label; int semitones; const char* result; };

        // Roots wrap around the octave: Db is 1, so two down is -1, which is 11, B; B and one up
        // is 12, which is 0, C. An unknown root is left alone whatever the interval.
        for (const auto& c : { Case { "Db:maj7", 1, "D:maj7" }, Case { "Db:maj7", -2, "B:maj7" },
                               Case { "C", 2, "D" }, Case { "B:min", 1, "C:min" }, Case { "Xy:min", 3, "Xy:min" },
                               Case { "Xy:min", 12, "Xy:min" }, Case { "E:7", -12, "E:7" }, Case { "E:7", 0, "E:7" } })
            EXPECT_EQ (ChordRecognizer::transpose (c.label, c.semitones), c.result) << c.label << " " << c.semitones;

        // Keys move in the same way and keep their mode, if they have one: D is 2, and 4 up gives
        // 6, F#.
        for (const auto& c : { Case { "D major", 4, "F# major" }, Case { "D minor", 4, "F# minor" },
                               Case { "E minor", 4, "G# minor" }, Case { "Bb major", 1, "B major" },
                               Case { "A", 2, "B" }, Case { "C major", -1, "B major" }, Case { "H major", 2, "H major" } })
            EXPECT_EQ (ChordRecognizer::transposeKey (c.label, c.semitones), c.result) << c.label << " " << c.semitones;
    }

    TEST (ChordNames, NotesVoiceTheChordAroundMiddleC)
    {
        // The first number is a bass note, 36 plus the root's pitch class: G is 7, so 43. The
        // chord follows from a higher root, here 55, with 4, 7 and 11 added for the major seventh
        // chord.
        EXPECT_EQ (ChordRecognizer::getNotes ("G:maj7"), (std::vector<int> { 43, 55, 59, 62, 66 }));
        EXPECT_EQ (ChordRecognizer::getNotes ("C:min"), (std::vector<int> { 36, 60, 63, 67 }));
        // The "/3" doesn't change the bass, which is still the root's 36.
        EXPECT_EQ (ChordRecognizer::getNotes ("C:7/3"), (std::vector<int> { 36, 60, 64, 67, 70 }));
        EXPECT_TRUE (ChordRecognizer::getNotes ("N").empty());
        // An unknown quality gives no notes at all, not even the root, though getDisplayName()
        // still shows it.
        EXPECT_TRUE (ChordRecognizer::getNotes ("C:add9").empty());
    }

    TEST (SongStructure, KindsOfMarkerNames)
    {
        using K = SongStructure::Kind;
        struct Case { const char* name; K kind; };

        // Case, outer spaces and a number at the end don't matter. "Section" counts only with a
        // letter: "Section B" is a section, while "Section" and "Section 3" are not.
        for (const auto& c : { Case { "Chorus 2", K::chorus }, Case { " verse 12 ", K::verse }, Case { "Section B", K::section },
                               Case { "Pre-Chorus 2", K::preChorus }, Case { "pre chorus", K::preChorus },
                               Case { "PRECHORUS", K::preChorus }, Case { "Solo 1", K::instrumental },
                               Case { "Interlude", K::instrumental }, Case { "Outro", K::outro }, Case { "Section", K::none },
                               Case { "Section 3", K::none }, Case { "Take 1", K::none }, Case { "", K::none } })
            EXPECT_EQ (SongStructure::kindOf (c.name), c.kind) << c.name;

        // 0 and 9 lie outside the named kinds and give an empty name.
        EXPECT_EQ (SongStructure::getName (0), "");
        EXPECT_EQ (SongStructure::getName (9), "");
        EXPECT_EQ (SongStructure::getName (3), "Pre-Chorus");
    }
}

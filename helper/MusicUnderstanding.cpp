#include "helper/MusicUnderstanding.h"

namespace varn
{
    KeySignature KeySignature::fromPitchClass (int pitchClass, Mode mode)
    {
        // The spelling with fewer accidentals; F# major and Eb minor break the ties.
        static const char* const majors[] = { "c", "dFlat", "d", "eFlat", "e", "f",
                                              "fSharp", "g", "aFlat", "a", "bFlat", "b" };
        static const char* const minors[] = { "c", "cSharp", "d", "eFlat", "e", "f",
                                              "fSharp", "g", "gSharp", "a", "bFlat", "b" };
        const int index = ((pitchClass % 12) + 12) % 12;
        return { mode == Mode::minor ? minors[index] : majors[index], mode };
    }
}

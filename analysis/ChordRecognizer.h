#pragma once

#include "document/Annotations.h"

namespace varn
{
    /** Chord recognition. So far only the joining of repeated chords that the chord cache
        applies to what it loads. */
    struct ChordRecognizer
    {
        /** Neighbouring annotations of exactly the same text less than a second apart become one. */
        static std::vector<Annotation> mergeRepeats (const std::vector<Annotation>& annotations, double sampleRate);

        ChordRecognizer() = delete;
    };
}

#pragma once

#include "document/Annotations.h"
#include "document/EditList.h"

#include <vector>

namespace varn
{
    /** Carries timed items (words, found problems) from the audio they were made on to an
        edited version of it. An item lands wherever a contiguous stretch of the frames it
        covered (the same frames of the same workspace) lies in `edited`, when that stretch
        is at least a third of the item and at least one frame long: items whose frames were
        deleted go, items whose frames were copied come out more than once. Identical lists
        give the items back unchanged. The result is sorted by start. Any thread.
    */
    std::vector<Annotation> mapToEditedAudio (const EditList& transcribed, const std::vector<Annotation>& words,
                                              const EditList& edited);
}

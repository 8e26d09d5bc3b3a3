#pragma once

#include "document/Annotations.h"
#include "document/EditList.h"
#include "document/MarkerList.h"

namespace varn
{
    /** What copy takes from a document and paste puts back: audio, with the markers and
        annotation lanes that lay inside the copied range. A plain value sharing its workspaces. */
    struct Clip
    {
        EditList audio;
        MarkerList markers;
        Annotations annotations;
    };
}

#include "document/Progress.h"

namespace varn
{
    ProgressCallback progressSlice (const ProgressCallback& parent, double start, double span)
    {
        if (! parent)
            return {};

        return [parent, start, span] (double fraction) { return parent (start + fraction * span); };
    }
}

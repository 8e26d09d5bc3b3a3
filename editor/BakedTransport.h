#pragma once

#include "document/DocumentState.h"

#include <memory>

namespace varn
{
    /** A transport speed and pitch that a process baked into the audio: the history steps
        before and after it, the state it made, and whether it has been undone. */
    struct BakedTransport
    {
        int historyBefore = 0;
        int historyAfter = 0;
        std::shared_ptr<const DocumentState> result;
        double speed = 1.0;
        double pitch = 0.0;
        bool undone = false;
    };
}

#pragma once

namespace varn
{
    /** How windows draw. The choice (the `windowsDrawing` option, 0 to 2) only matters where
        the system offers more than one way; on this platform every choice draws the same. */
    namespace Rendering
    {
        using Choice = int;
        inline void apply (Choice) {}
    }
}

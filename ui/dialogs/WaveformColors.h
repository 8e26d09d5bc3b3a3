#pragma once

namespace varn
{
    class AppContext;

    /** Applies the saved waveform theme ("waveformTheme", default "Varn") with the saved
        selection shading ("selectionShading", default 0.5); at start-up. */
    void loadWaveformColors (AppContext& context);
}

/*
 * Reads the saved waveform theme and selection shading from the settings and applies both in one
 * call, with defaults for missing values.
 */
#include "ui/dialogs/WaveformColors.h"

#include "app/AppContext.h"
#include "app/look/WaveformTheme.h"

namespace varn
{
    void loadWaveformColors (AppContext& context)
    {
        auto& settings = context.getSettings();
        const auto theme = WaveformTheme::fromString (settings.getValue ("waveformTheme", "Varn"));
        const auto shading = (float) settings.getDoubleValue ("selectionShading", 0.5);
        applyWaveformTheme (theme, shading);
    }
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** The waveform's own cursors, each drawn at twice its size on first use and kept. */
    enum class WaveformCursor { select, left, right, pencil };

    /** The cursor's image (twice the logical size) as it is drawn. */
    juce::Image getCursorImage (WaveformCursor kind);

    /** The I-beam with the channel letter "L" or "R". */
    juce::MouseCursor getSideCursor (bool left);
    juce::MouseCursor getPencilCursor();
    /** The I-beam in 16 x 24 units: black strokes, then white ones inside them. */
    void drawBeam (juce::Graphics& g);
}

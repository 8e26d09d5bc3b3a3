#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varn
{
    class AppContext;

    /** The settings window's "Toolbar" page: for every toolbar item, whether it is on the
        toolbar and on the waveform's right-click menu. Choices go straight into the options,
        and the page follows option changes made elsewhere. 460 × 600; message thread only. */
    std::unique_ptr<juce::Component> createToolbarChooser (AppContext& context);
}

#include "ui/VarnToolbar.h"

#include "app/AppContext.h"

namespace varn
{
    VarnToolbar::VarnToolbar (AppContext& c) : context (c)
    {
        setOpaque (true);
    }

    VarnToolbar::~VarnToolbar() = default;

    void VarnToolbar::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff1d1e21));
        g.setColour (juce::Colour (0xff2c2e33));
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    void VarnToolbar::resized() {}
}

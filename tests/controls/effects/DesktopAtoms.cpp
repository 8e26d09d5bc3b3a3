// Temporary windows (value bubbles, pop-up menus) open on a bare Xvfb display only once the
// atoms a window manager would make exist, before JUCE connects.
#include "DisplaySupport.h"

namespace
{
    const bool atomsMade = (varn::test::prepareDisplay(), true);
}

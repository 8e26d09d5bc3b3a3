#pragma once

namespace varn::test
{
    /** Makes the atoms that window managers usually create exist on a bare Xvfb server, where
        JUCE would otherwise set window properties through atom 0 and fail. The connection
        stays open, so the server keeps them until the test binary ends. X errors are ignored, as
        the program ignores them. Runs when a binary linking varn_test_display starts; calling it
        again does nothing. */
    void prepareDisplay();
}

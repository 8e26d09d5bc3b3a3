#pragma once

namespace varn::test
{
    /** Makes the atoms that window managers usually create exist on a bare Xvfb server, where
        JUCE would otherwise set window properties through atom 0 and fail. The connection
        stays open, so the server keeps them until the test binary ends. X errors are ignored, as
        the program ignores them. Runs when a binary linking varn_test_display starts; calling it
        again does nothing. */
    void prepareDisplay();

    /** Tells a top-level window its place again, as a window manager does when the window is
        clicked into (openbox answers each click so): a synthetic ConfigureNotify with the window's
        own position and size, sent from a connection of the test's own. `window` is the X window
        of a component's peer (ComponentPeer::getNativeHandle()). */
    void sendConfigureLikeAWindowManager (void* window);
}

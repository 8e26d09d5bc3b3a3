#pragma once

namespace varn
{
    /** Gives JUCE's own file chooser boxes a window-manager frame. Where Linux offers no system
        chooser, JUCE shows a borderless box in the window colour that hardly reads as a dialog
        over the main window and cannot be moved by a title bar. Every such box on the desktop
        without one switches to the native title bar (its title, close button and moving). That
        makes its window anew, which would end a modal state, so a box that is already modal is
        left alone: the look and feel calls this while JUCE lays a new box out, before it shows.
        Each box framed also takes typed paths (acceptTypedPaths). Returns how many boxes it
        framed. Message thread. */
    int frameFileChoosers();
}

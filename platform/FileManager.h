#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Opens a folder in the desktop's file manager (xdg-open), the path passed as one argument
        so no shell ever reads it. Returns at once; false when the folder is missing or the
        opener could not start. */
    bool showInFileManager (const juce::File& folder);

    /** Opens a web address in the desktop's browser (xdg-open), the address passed as one
        argument and never read by a shell. Returns at once; false when it is not an http or
        https address or the opener could not start. */
    bool openInBrowser (const juce::String& url);

    /** Opens a file with the desktop's application for it (xdg-open), the path passed as one
        argument. Returns at once; false when the file is missing or the opener could not start. */
    bool openWithDesktop (const juce::File& file);
    /** True when xdg-open is found on the PATH. */
    bool isDesktopOpenerInstalled();
}

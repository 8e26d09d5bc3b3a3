#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Makes the file chooser that is on screen now take typed names and paths, as desktop
        choosers do. It works on the program's own chooser, used where the desktop offers none:
        the name box takes typing from the start (also while opening several files, until
        several are picked in the list) and has the keyboard focus; Return in it opens a typed
        name or whole path ("~/" for the home folder) of a file that exists, or goes into a
        folder; an existing file's path typed into the folder box opens it; Escape in either box
        cancels the chooser, as it does elsewhere in it. Call right after
        `juce::FileChooser::launchAsync`; does nothing when a native chooser came up.
        Message thread only. */
    void acceptTypedPaths();

    /** Makes the file chooser on screen (the program's own) wide enough that its preview
        panel, which gets a third of the chooser's width, is at least the given width. */
    void widenChooserForPreview (int previewWidth);

    /** The file a typed text names: a whole path, "~" for the home folder, or a name
        relative to the folder shown. */
    juce::File resolveTypedPath (const juce::String& text, const juce::File& folder);
}

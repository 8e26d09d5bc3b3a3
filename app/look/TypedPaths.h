#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Makes one of the program's own file chooser boxes (used where the desktop offers none)
        take typed names and paths, as desktop choosers do: the name box takes typing from the
        start (also while opening several files, until several are picked in the list) and has
        the keyboard focus once the window manager has put the box in front; Return in it opens
        a typed name or whole path ("~/" for the home folder) of a file that exists, saves
        there in a save box, and goes into a typed folder, or chooses it where the box chooses
        folders (Return with nothing typed chooses the folder shown there); an existing file's
        path typed into the folder box opens it; Escape in either box cancels, as it does
        elsewhere in it. The look and feel calls it for every new box (frameFileChoosers); a
        second call on the same box does nothing. Message thread only. */
    void acceptTypedPaths (juce::FileChooserDialogBox& box);

    /** Makes the file chooser on screen (the program's own) wide enough that its preview
        panel, which gets a third of the chooser's width, is at least the given width. */
    void widenChooserForPreview (int previewWidth);

    /** The file a typed text names: a whole path, "~" for the home folder, or a name
        relative to the folder shown. */
    juce::File resolveTypedPath (const juce::String& text, const juce::File& folder);
}

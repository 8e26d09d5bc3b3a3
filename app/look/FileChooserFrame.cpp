#include "app/look/FileChooserFrame.h"
#include "app/look/TypedPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    int frameFileChoosers()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        juce::Array<juce::Component::SafePointer<juce::FileChooserDialogBox>> boxes;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                if (! box->isUsingNativeTitleBar() && ! box->isCurrentlyModal (false))
                    boxes.add (box);

        int framed = 0;
        for (auto& box : boxes)
        {
            if (box == nullptr)
                continue;
            box->setUsingNativeTitleBar (true);
            if (auto* content = box->getContentComponent())
                content->resized();
            // Every chooser of the program takes typed paths, not only those that ask.
            acceptTypedPaths (*box);
            ++framed;
        }
        return framed;
    }
}

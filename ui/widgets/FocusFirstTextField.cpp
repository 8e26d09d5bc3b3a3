/*
 * Walks down a component tree until a text editor that is on screen takes the keyboard.
 */
#include "ui/widgets/FocusFirstTextField.h"

namespace varn
{
    bool focusFirstTextField (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Hidden fields are passed over; isShowing() needs the parents visible too.
            if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && field->isShowing())
            {
                field->grabKeyboardFocus();
                field->selectAll();
                return true;
            }
            if (focusFirstTextField (*child))
                return true;
        }
        return false;
    }
}

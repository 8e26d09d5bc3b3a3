/*
 * Walks a component tree depth first, carrying the best text field so far in a reference, then
 * focuses the winner. Positions are compared on screen, so fields nested in different parents rank
 * on one scale.
 */
#include "controls/FocusFirstTextField.h"

namespace varn
{
    namespace
    {
        void findCandidate (juce::Component& parent, juce::TextEditor*& best)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* field = dynamic_cast<juce::TextEditor*> (child))
                {
                    if (! field->isShowing() || ! field->isEnabled() || field->isReadOnly() || ! field->getWantsKeyboardFocus())
                        continue;
                    const auto at = field->getScreenPosition();
                    if (best == nullptr)
                    {
                        best = field;
                        continue;
                    }
                    const auto bestAt = best->getScreenPosition();
                    // A field at (50, 10) beats one at (10, 12), because y decides before x. Both
                    // tests are strict, so of two fields at the same position the first one met
                    // stays.
                    if (at.y < bestAt.y || (at.y == bestAt.y && at.x < bestAt.x))
                        best = field;
                    continue;
                }
                findCandidate (*child, best);
            }
        }
    }

    void focusFirstTextField (juce::Component& form)
    {
        juce::TextEditor* best = nullptr;
        findCandidate (form, best);
        if (best != nullptr)
        {
            best->grabKeyboardFocus();
            best->selectAll();
        }
        else if (form.getWantsKeyboardFocus())
        {
            form.grabKeyboardFocus();
        }
    }
}

/*
 * Gives the keyboard focus to a clicked window while the process is not marked as the foreground
 * one. The constructor registers for focus changes and attaches to the windows already open, later
 * focus changes attach to new ones, and the destructor undoes both registrations.
 */
#include "ui/shell/ActivateOnClick.h"

#include "ui/shell/DesktopWindows.h"

namespace varn
{
    ActivateOnClick::ActivateOnClick()
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
        listenToWindows();
    }

    ActivateOnClick::~ActivateOnClick()
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        DesktopWindows::removeMouseListener (*this);
    }

    void ActivateOnClick::listenToWindows()
    {
        DesktopWindows::addMouseListener (*this);
    }

    void ActivateOnClick::mouseDown (const juce::MouseEvent& event)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (juce::Process::isForegroundProcess() || event.eventComponent == nullptr)
            return;
        // Pop-up menus and tips are temporary windows that never take the focus.
        if (auto* peer = event.eventComponent->getPeer();
            peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) == 0)
            peer->grabFocus();
    }
}

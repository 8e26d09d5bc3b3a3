/*
 * Climbs from the component through its parents, stopping at the first hidden one, and only then
 * consults the window's cached minimised state.
 */
#include "platform/gui/OnScreen.h"

#include <map>

namespace varn
{
    bool isOnScreen (const juce::Component& component)
    {
        const juce::Component* c = &component;
        for (; c->getParentComponent() != nullptr; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        if (! c->isVisible())
            return false;
        auto* peer = c->getPeer();
        if (peer == nullptr)
            return false;

        // A window's minimised state, asked at most once a second per window.
        struct Asked { juce::uint32 at; bool minimised; };
        static std::map<const juce::ComponentPeer*, Asked> asked;
        const auto now = juce::Time::getMillisecondCounter();
        auto found = asked.find (peer);
        // Unsigned subtraction survives the counter's wrap: asked at 4294967000, a now of 704
        // gives 1000, so the window is asked again.
        if (found == asked.end() || now - found->second.at >= 1000)
        {
            // Entries of closed windows are not dropped singly; this bounds the map.
            if (asked.size() > 64)
                asked.clear();
            found = asked.insert_or_assign (peer, Asked { now, peer->isMinimised() }).first;
        }
        return ! found->second.minimised;
    }
}

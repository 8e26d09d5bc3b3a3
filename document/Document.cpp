#include "document/Document.h"

#include "document/Speakers.h"
#include "plugins/InsertChain.h"

namespace varn
{
    namespace
    {
        DocumentState withNames (EditList audio, MarkerList markers, juce::StringArray names)
        {
            const int channels = audio.getNumChannels();
            DocumentState s (std::move (audio), std::move (markers));
            if (names.size() == channels)
                s.channelNames = std::move (names);
            return s;
        }
    }

    Document::Document (EditList audio, MarkerList markers, juce::StringArray channelNames)
        : Document (withNames (std::move (audio), std::move (markers), std::move (channelNames)))
    {
    }

    Document::Document (DocumentState s)
        : state (std::make_shared<const DocumentState> (std::move (s)))
    {
    }

    Document::~Document() = default;

    std::shared_ptr<const DocumentState> Document::getState() const
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        return state;
    }

    void Document::perform (const juce::String&, DocumentState newState, juce::Range<juce::int64> newSelection)
    {
        auto next = std::make_shared<const DocumentState> (std::move (newState));
        {
            const juce::SpinLock::ScopedLockType sl (stateLock);
            std::swap (state, next);
        }
        next.reset(); // the old snapshot goes here, outside the lock
        if (! insertsShared)
            updateInsertChannels();
        listeners.call ([this] (Listener& l) { l.documentChanged (*this); });
        setSelection (newSelection);
    }

    void Document::setSelection (juce::Range<juce::int64> newSelection)
    {
        if (newSelection == selection)
            return;
        selection = newSelection;
        listeners.call ([this] (Listener& l) { l.selectionChanged (*this); });
    }

    std::shared_ptr<InsertChain> Document::getInserts()
    {
        if (inserts == nullptr)
        {
            inserts = std::make_shared<InsertChain>();
            insertsShared = false;
            updateInsertChannels();
        }
        return inserts;
    }

    void Document::setInserts (std::shared_ptr<InsertChain> chain, bool shared)
    {
        if (inserts != nullptr && ! insertsShared)
            inserts->onDocumentChange = nullptr; // a chain that outlives us must not call back
        inserts = std::move (chain);
        insertsShared = shared && inserts != nullptr;
    }

    void Document::updateInsertChannels()
    {
        if (inserts == nullptr)
            return;
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && ! mm->isThisTheMessageThread())
            return; // the chain may be playing; only the message thread changes it

        const auto s = getState();
        const int count = s->audio.getNumChannels();
        inserts->setChannels (count, count >= 3 ? Speakers::fromNames (s->channelNames, count)
                                                : std::vector<juce::AudioChannelSet::ChannelType>());
    }
}

#pragma once

#include "document/DocumentState.h"
#include "document/TrackMixer.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace varn
{
    class InsertChain;

    /** One open document: its current snapshot, the selection, the track controls, the insert
        chain it plays through, and the listeners that views and playback register.

        So far only what playback needs: `perform` installs the new snapshot and tells the
        listeners; the undo history, edit targets and files come with the document's own work. */
    class Document
    {
    public:
        /** Hears of changes; every callback runs on the message thread. */
        struct Listener
        {
            virtual ~Listener() = default;
            virtual void documentChanged (Document&) {}
            virtual void selectionChanged (Document&) {}
            virtual void fileChanged (Document&) {}
        };

        Document (EditList audio, MarkerList markers, juce::StringArray channelNames);
        explicit Document (DocumentState state);
        ~Document();

        //==============================================================================
        /** The current snapshot; any thread. */
        std::shared_ptr<const DocumentState> getState() const;

        /** Commits an edit: installs the new state and selection, then tells the listeners. */
        void perform (const juce::String& name, DocumentState newState, juce::Range<juce::int64> newSelection);

        void setSelection (juce::Range<juce::int64> newSelection);
        juce::Range<juce::int64> getSelection() const noexcept { return selection; }

        //==============================================================================
        /** The chain the document plays through, made (its own) when it has none yet. */
        std::shared_ptr<InsertChain> getInserts();
        /** Plays through the given chain; `shared` marks the application's shared chain. */
        void setInserts (std::shared_ptr<InsertChain> chain, bool shared);
        bool isInsertsShared() const noexcept { return insertsShared; }
        /** Gives the chain the main audio's channel count and speakers. Message thread. */
        void updateInsertChannels();

        void addListener (Listener* l)      { listeners.add (l); }
        void removeListener (Listener* l)   { listeners.remove (l); }

        //==============================================================================
        /** The per-source controls, shared with playback and the views. */
        const std::shared_ptr<TrackMixer> mixer = std::make_shared<TrackMixer>();

    private:
        mutable juce::SpinLock stateLock;
        std::shared_ptr<const DocumentState> state;
        juce::Range<juce::int64> selection;
        std::shared_ptr<InsertChain> inserts;
        bool insertsShared = false;
        juce::ListenerList<Listener> listeners;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Document)
    };
}

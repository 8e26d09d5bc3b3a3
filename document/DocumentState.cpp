/*
 * Looks up tracks and channel names in a document snapshot. The track searches are linear and give
 * null when nothing matches. A pointer they return leads into `tracks`, so adding or removing
 * tracks can make it invalid.
 */
#include "document/DocumentState.h"

namespace varn
{
    DocumentState::DocumentState (EditList audioToUse, MarkerList markersToUse)
        : audio (std::move (audioToUse)), markers (std::move (markersToUse))
    {
    }

    const Track* DocumentState::findTrack (int id) const
    {
        for (auto& track : tracks)
            if (track.id == id)
                return &track;

        return nullptr;
    }

    Track* DocumentState::findTrack (int id)
    {
        return const_cast<Track*> (std::as_const (*this).findTrack (id));
    }

    const Track* DocumentState::findTrack (const juce::String& name) const
    {
        for (auto& track : tracks)
            if (track.name == name)
                return &track;

        return nullptr;
    }

    Track* DocumentState::findTrack (const juce::String& name)
    {
        return const_cast<Track*> (std::as_const (*this).findTrack (name));
    }

    juce::String DocumentState::getChannelName (int channel) const
    {
        // StringArray gives an empty string for an index past its end, so an unnamed channel 2
        // becomes "Ch 3".
        const auto name = channelNames[channel];
        return name.isNotEmpty() ? name : "Ch " + juce::String (channel + 1);
    }
}

#pragma once

// Documents for the tests of the document's edits: ramp audio with tracks, a scratch space to
// attach, and a listener that counts what it hears.

#include "document/Document.h"
#include "DocumentFixtures.h"
#include "RangePrinting.h"
#include "../TestSupport.h"

namespace varn::test
{
    struct CountingListener : Document::Listener
    {
        int documentChanges = 0, selectionChanges = 0, fileChanges = 0;

        void documentChanged (Document&) override    { ++documentChanges; }
        void selectionChanged (Document&) override   { ++selectionChanges; }
        void fileChanged (Document&) override        { ++fileChanges; }
    };

    /** A state of ramp audio with tracks of the same length, each given channel count. */
    inline DocumentState makeState (int channels, int length, std::initializer_list<int> trackChannels = {})
    {
        DocumentState state (makeRampList (channels, length), {});

        for (int trackChannels_ : trackChannels)
        {
            Track track;
            track.id = state.nextTrackId++;
            track.name = "Track " + juce::String (track.id);
            track.audio = makeRampList (trackChannels_, length);
            state.tracks.push_back (std::move (track));
        }

        return state;
    }

    /** The first sample of each channel of a list at a position. */
    inline float sampleAt (const EditList& list, int channel, juce::int64 position)
    {
        juce::AudioBuffer<float> buffer (list.getNumChannels(), 1);
        list.read (buffer, 0, position, 1);
        return buffer.getSample (channel, 0);
    }

    /** The positions of a document's markers, in order. */
    inline std::vector<juce::int64> markerPositions (const Document& document)
    {
        std::vector<juce::int64> positions;

        for (auto& marker : document.getState()->markers.markers)
            positions.push_back (marker.position);

        return positions;
    }

    /** The state with an anchored marker added at each position. */
    inline DocumentState withMarkers (DocumentState state, std::initializer_list<juce::int64> positions)
    {
        for (auto p : positions)
            state.markers.addMarker (p, {}, true);

        return state;
    }

    /** A document attached to a private scratch space, as the application attaches it. */
    struct AttachedDocument
    {
        explicit AttachedDocument (DocumentState state) : document (std::move (state))
        {
            document.setAppContext (nullptr, &scratch);
        }

        TempFolder folder;
        ScratchSpace scratch { folder.get() };
        Document document;
    };
}

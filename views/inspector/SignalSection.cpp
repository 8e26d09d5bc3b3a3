/*
 * Source choices travel as integers: 0 for the main track, a track's own id, or -1 - i for channel
 * i, while an empty `chosenSource` stands for the mix. The list rebuild and the user's pick both
 * write `chosenSource`, and `syncTransport` compares it with the transport's source before passing
 * it on. Changes that the code itself makes to the boxes use `dontSendNotification`, so filling or
 * restoring them doesn't run the `onChange` handlers.
 */
#include "views/inspector/SignalSection.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/Localization.h"

namespace varn
{
    Inspector::SignalSection::SignalSection (AppContext& c, Document& d)
        : Section ("Signal"), display (c.transport->getSignalTap()), context (c), document (d)
    {
        // Item ids start at 1 because a ComboBox reports 0 when nothing is selected; the view is
        // the id less one.
        viewBox.addItemList (SignalDisplay::getViewNames(), 1);
        viewBox.setTooltip (tr ("Varn's displays of what's playing"));
        // A stored number outside the list is brought to its nearest end, so the box and the
        // display start on the same view.
        const auto stored = juce::jlimit (0, viewBox.getNumItems() - 1, context.getSettings().getIntValue ("signalView", 0));
        viewBox.setSelectedId (stored + 1, juce::dontSendNotification);
        display.setView (stored);
        viewBox.onChange = [this]
        {
            const auto view = viewBox.getSelectedId() - 1;
            if (view < 0)
                return;
            display.setView (view);
            context.getSettings().setValue ("signalView", view);
        };

        sourceBox.setTooltip (tr ("What Varn shows: the mix, or one track or channel on its own"));
        sourceBox.onChange = [this]
        {
            const auto item = sourceBox.getSelectedItemIndex();
            if (item < 0)
                return;
            // Item 0 is the mix, so item i belongs to `sourceIds[i - 1]`.
            if (item == 0)
                chosenSource.reset();
            else if (item - 1 < (int) sourceIds.size())
                chosenSource = sourceIds[(size_t) item - 1];
            syncTransport();
        };

        refreshSources();
        addAndMakeVisible (viewBox);
        addChildComponent (sourceBox);
        addAndMakeVisible (display);
        display.soundMayCome = [this]
        {
            const auto& transport = *context.transport;
            return transport.isPlaying() || transport.isScrubbing() || transport.isPlayingTestTone();
        };
        display.wake();
        // Listening starts once both boxes are filled, as the callbacks work on them.
        document.addListener (this);
        context.transport->stateChanged.addChangeListener (this);
    }

    Inspector::SignalSection::~SignalSection()
    {
        context.transport->stateChanged.removeChangeListener (this);
        document.removeListener (this);
    }

    void Inspector::SignalSection::refreshSources()
    {
        const auto state = document.getState();
        const bool hasTracks = ! state->tracks.empty();
        const auto channels = state->audio.getNumChannels();

        std::vector<int> ids;
        juce::StringArray names;
        if (hasTracks)
        {
            ids.push_back (0);
            names.add (tr ("Main"));
            for (const auto& track : state->tracks)
            {
                ids.push_back (track.id);
                names.add (track.name);
            }
        }
        // Two channels without tracks fall through to plain Left and Right. Mono adds no channel
        // entries, so without tracks its list stays empty and `resized` hides the box.
        if (channels > 2 || (channels == 2 && hasTracks))
        {
            for (int i = 0; i < channels; ++i)
            {
                // Channel 0 becomes -1 and channel 5 becomes -6, which keeps channels apart from
                // the main track's 0.
                ids.push_back (-1 - i);
                names.add (hasTracks ? tr ("Main: {0}", state->getChannelName (i)) : state->getChannelName (i));
            }
        }
        else if (channels == 2)
        {
            ids.insert (ids.end(), { -1, -2 });
            names.addArray ({ tr ("Left"), tr ("Right") });
        }

        // Names are compared as well as ids, so a renamed track still refreshes the box.
        if (ids == sourceIds && names == sourceNames)
            return;
        sourceIds = std::move (ids);
        sourceNames = std::move (names);

        sourceBox.clear (juce::dontSendNotification);
        sourceBox.addItem (tr ("Mix"), 1);
        sourceBox.addItemList (sourceNames, 2);
        // The choice is found again by id, not by position, so it survives a change of order. With
        // ids { 0, 7, 9 }, a chosen 9 has index 2 and item id 4, since the mix holds id 1.
        const auto found = chosenSource ? std::find (sourceIds.begin(), sourceIds.end(), *chosenSource) : sourceIds.end();
        if (found == sourceIds.end())
        {
            chosenSource.reset();
            sourceBox.setSelectedId (1, juce::dontSendNotification);
        }
        else
            sourceBox.setSelectedId ((int) (found - sourceIds.begin()) + 2, juce::dontSendNotification);
        // The source box may have come or gone, which changes the width left for the view box.
        resized();
    }

    void Inspector::SignalSection::syncTransport()
    {
        auto& transport = *context.transport;
        if (transport.getDocument() == &document && transport.getSignalSource() != chosenSource)
            transport.setSignalSource (chosenSource);
    }

    void Inspector::SignalSection::resized()
    {
        auto area = getContentArea();
        auto row = takeRow (area, 26, 6);
        const bool offered = ! sourceIds.empty();
        sourceBox.setVisible (offered);
        if (offered)
            sourceBox.setBounds (takeRight (row, row.getWidth() * 2 / 5, 6));
        viewBox.setBounds (row);
        display.setBounds (area);
    }
}

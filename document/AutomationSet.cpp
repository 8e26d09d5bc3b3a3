/*
 * Looks up automation envelopes by key and parameter and passes edits of the audio on to them. A
 * set hands a lookup to the track under its key, which picks the volume, the pan or a map entry.
 * Lookups treat an empty envelope as a missing one, so callers need only test for null. The
 * adjusting methods and clipTo run the same change over the envelopes of every key, which keeps
 * them in step with each other.
 */
#include "document/AutomationSet.h"

namespace varn
{
    const Envelope* TrackAutomation::find (AutomationParam param) const
    {
        const Envelope* envelope = nullptr;

        if (param == volumeParam)
            envelope = &volume;
        else if (! isInsertParam (param))
            envelope = &pan;
        else if (auto found = plugins.find (param); found != plugins.end())
            envelope = &found->second;

        return envelope != nullptr && ! envelope->isEmpty() ? envelope : nullptr;
    }

    Envelope& TrackAutomation::envelopeFor (AutomationParam param)
    {
        if (param == volumeParam)
            return volume;

        if (! isInsertParam (param))
            return pan;

        // The map's operator[] inserts an empty envelope for a new parameter, so merely asking for
        // one adds an entry.
        return plugins[param];
    }

    bool TrackAutomation::isEmpty() const
    {
        if (! volume.isEmpty() || ! pan.isEmpty())
            return false;

        // Entries can exist without points, as envelopeFor makes them, so the map's size would not
        // answer this.
        for (auto& [param, envelope] : plugins)
            if (! envelope.isEmpty())
                return false;

        return true;
    }

    //==============================================================================
    const Envelope* AutomationSet::find (int key, AutomationParam param) const
    {
        const auto found = bySource.find (key);
        return found != bySource.end() ? found->second.find (param) : nullptr;
    }

    bool AutomationSet::isEmpty() const
    {
        for (auto& [key, automation] : bySource)
            if (! automation.isEmpty())
                return false;

        return true;
    }

    void AutomationSet::adjustForInsert (juce::int64 position, juce::int64 length)
    {
        forEachEnvelope ([&] (Envelope& e) { e.adjustForInsert (position, length); });
    }

    void AutomationSet::adjustForErase (juce::Range<juce::int64> erased)
    {
        forEachEnvelope ([&] (Envelope& e) { e.adjustForErase (erased); });
    }

    void AutomationSet::adjustForReplace (juce::Range<juce::int64> replaced, juce::int64 newLength)
    {
        forEachEnvelope ([&] (Envelope& e) { e.adjustForReplace (replaced, newLength); });
    }

    void AutomationSet::clipTo (juce::int64 length)
    {
        forEachEnvelope ([&] (Envelope& e) { e.clipTo (length); });
    }
}

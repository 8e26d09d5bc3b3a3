/*
 * Generates a tone and puts it into the document, either as new material at the cursor or over an
 * existing selection. An empty selection range chooses insertion. The make step renders the audio
 * to scratch space from the snapshot's rate and channel count, and the apply step only edits the
 * document and its selection. The scratch space is held by reference, so it must outlive the
 * Change.
 */
#include "operations/ToneChange.h"

#include "document/Clip.h"
#include "document/Document.h"
#include "document/Localization.h"

namespace varn
{
    using int64 = juce::int64;

    Change Operations::insertTone (const ToneSpec& tone, double seconds, juce::Range<int64> selection, std::set<int> chosenChannels,
                                   int target, ScratchSpace& scratch, const juce::String& name)
    {
        Change change;
        change.name = name;
        change.make = [tone, seconds, selection, chosenChannels, target, &scratch] (const DocumentState& snapshot,
                                                                                     const ProgressCallback&,
                                                                                     juce::String& error) -> std::optional<MadeChange>
        {
            const auto& audio = snapshot.audio;
            // An audio list without channels still gets a one-channel tone.
            const auto channels = std::max (1, audio.getNumChannels());
            const auto rate = audio.getSampleRate();
            const bool inserting = selection.isEmpty();
            const bool someChannels = ! chosenChannels.empty() && (int) chosenChannels.size() < channels;
            // At 44100 Hz, 0.5 seconds gives 22050 samples. An insertion is at least one sample
            // long, however short the time; over a selection, the seconds are ignored and the
            // selection sets the length.
            const auto length = inserting ? std::max<int64> (1, (int64) std::llround (rate * seconds)) : selection.getLength();
            auto rendered = renderTone (tone, ! inserting && someChannels ? (int) chosenChannels.size() : channels, rate, length, scratch);
            if (! rendered)
            {
                error = tr ("Varn couldn't write to the scratch disk.");
                return {};
            }
            MadeChange made;
            made.apply = [inserting, selection, target, length, rendered = std::move (*rendered)]
                         (Document& document, const juce::String& stepName, juce::String& failure)
            {
                const auto at = selection.getStart();
                if (inserting)
                {
                    // The empty range at the cursor gives paste a position with nothing in it to
                    // replace.
                    if (! document.paste (Clip { rendered, {}, {} }, { at, at }, stepName, false, failure))
                        return false;
                    // The new selection covers just the tone: 22050 samples inserted at 1000
                    // select 1000 to 23050.
                    document.setSelection ({ at, at + length });
                    return true;
                }
                const bool ok = document.replaceTrackAudio (selection, { { target, rendered } }, stepName, {}, failure);
                document.setSelection (selection);
                return ok;
            };
            return made;
        };
        return change;
    }
}

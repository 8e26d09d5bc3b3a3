/*
 * Shows a form with a signal choice and three text fields filled from the initial tone, and reads
 * them back when the user confirms. The confirm handler returns a message for the first wrong
 * value it meets; once all pass, it calls the continuation with the tone and the length in samples
 * and returns an empty string.
 */
#include "ui/dialogs/ToneForm.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "ui/dialogs/FormPanel.h"

namespace varn
{
    void askForTone (AppContext& context, double sampleRate, const ToneSpec& initial, juce::int64 initialLength,
                     std::function<void (ToneSpec, juce::int64)> continuation)
    {
        // Read once, so the length is shown and read back in the same unit even if the context's
        // unit changes meanwhile.
        const auto unit = context.timeUnit;
        auto form = std::make_unique<FormPanel> (tr ("Insert Tone"));
        auto& wave = form->addChoice (tr ("Signal"), ToneSpec::getWaveNames(), initial.wave);
        auto& frequency = form->addTextField (tr ("Frequency (Hz)"), juce::String (initial.frequency));
        auto& level = form->addTextField (tr ("Level (dB)"), juce::String (initial.level));
        auto& length = form->addTextField (tr ("Length"), TimeFormat::toString (initialLength, sampleRate, unit));
        form->onConfirm = [&, sampleRate, unit, continuation = std::move (continuation)]
        {
            ToneSpec tone;
            // No selection gives index -1, which becomes the first wave.
            tone.wave = std::max (0, wave.getSelectedItemIndex());
            tone.frequency = frequency.getText().getDoubleValue();
            tone.level = level.getText().getDoubleValue();
            const auto samples = TimeFormat::fromString (length.getText(), sampleRate, unit);
            // Waves numbered from whiteNoise up skip this check. At 44100 Hz, 22050 is refused and
            // 22049 passes.
            if (tone.wave < ToneSpec::whiteNoise && (tone.frequency <= 0.0 || tone.frequency >= sampleRate * 0.5))
                return tr ("The frequency must lie above 0 and below {0} Hz.").replace ("{0}", juce::String (sampleRate * 0.5));
            if (tone.level > 0.0 || tone.level < -144.0)
                return tr ("The level must lie between -144 and 0 dB.");
            if (! samples || *samples <= 0)
                return tr ("\"{0}\" isn't a length in {1}.").replace ("{0}", length.getText().trim())
                           .replace ("{1}", TimeFormat::getUnitName (unit));
            if (continuation)
                continuation (tone, *samples);
            return juce::String();
        };
        FormPanel::launch (std::move (form));
    }
}

/*
 * Shows a form prefilled from a tone and a length, and passes the entries on only once they pass
 * its checks. On OK the handler given to finish() reads the fields back, tests frequency, level
 * and length in that order, and stops at the first failure with an error box and a false result.
 * True is returned only after the continuation has had its call.
 */
#include "controls/dialogs/ToneForm.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/FormComponent.h"

namespace varn
{
    void askForTone (AppContext& context, double sampleRate, const ToneSpec& initial, juce::int64 initialLength,
                     std::function<void (ToneSpec, juce::int64)> continuation)
    {
        auto form = std::make_unique<FormComponent>();
        auto box = std::make_unique<juce::ComboBox>();
        // A ComboBox keeps id 0 for "nothing selected", so ids start at 1. The wave itself is the
        // item index, so the names must come in the order of the ToneSpec wave numbers.
        box->addItemList (ToneSpec::getWaveNames(), 1);
        box->setSelectedItemIndex (initial.wave, juce::dontSendNotification);
        auto& wave = static_cast<juce::ComboBox&> (form->addExtra (tr ("Signal"), std::move (box)));
        // The form's labels are narrow: the units go into the tooltips.
        auto& frequency = form->addField (tr ("Frequency"), juce::String (initial.frequency));
        frequency.setTooltip (tr ("The frequency in Hz"));
        auto& level = form->addField (tr ("Level"), juce::String (initial.level));
        level.setTooltip (tr ("The level in dB"));
        auto& length = form->addField (tr ("Length"), TimeFormat::toString (initialLength, sampleRate, context.timeUnit));
        form->addTimeUnits (context, [sampleRate] { return sampleRate; }, { &length });
        form->finish ([&, sampleRate, continuation = std::move (continuation)]
        {
            // Read on OK, because the Units row can change the unit while the form is open.
            const auto unit = context.timeUnit;
            ToneSpec tone;
            // The index is -1 with nothing selected; that becomes wave 0.
            tone.wave = std::max (0, wave.getSelectedItemIndex());
            tone.frequency = frequency.getText().getDoubleValue();
            tone.level = level.getText().getDoubleValue();
            const auto samples = TimeFormat::fromString (length.getText(), sampleRate, unit);
            // Waves from whiteNoise upwards skip this test. At 44100 Hz the limit is 22050, and
            // 22050 itself is refused.
            if (tone.wave < ToneSpec::whiteNoise && (tone.frequency <= 0.0 || tone.frequency >= sampleRate * 0.5))
            {
                showError (tr ("Invalid Frequency"), tr ("The frequency must lie above 0 and below {0} Hz.", sampleRate * 0.5));
                return false;
            }
            if (tone.level > 0.0 || tone.level < -144.0)
            {
                showError (tr ("Invalid Level"), tr ("The level must lie between -144 and 0 dB."));
                return false;
            }
            if (! samples || *samples <= 0)
            {
                showError (tr ("Invalid Duration"), tr ("Varn couldn't understand that duration, in {0}.", TimeFormat::getUnitName (unit)));
                return false;
            }
            if (continuation)
                continuation (tone, *samples);
            return true;
        }, nullptr);
        launchForm (std::move (form), tr ("Insert Tone"));
    }
}

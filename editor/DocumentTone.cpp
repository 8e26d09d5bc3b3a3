/*
 * Asks for a tone, renders it to scratch and pastes it at the start of the selection. The three
 * stages are nested callbacks, each checking that the editor still exists before using it. The
 * rendered audio passes from the second to the third through a shared optional.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "ui/dialogs/Alerts.h"
#include "ui/dialogs/ProgressRunner.h"
#include "ui/dialogs/ToneForm.h"

namespace varn
{
    void DocumentEditor::showToneDialog()
    {
        const auto& audio = document->getState()->audio;
        const auto rate = audio.getSampleRate();
        // Hands the form one second as a count of samples: 44100 at 44.1 kHz.
        askForTone (context, rate, {}, (int64) rate,
                    [weak = juce::Component::SafePointer<DocumentEditor> (this)] (ToneSpec tone, int64 length)
                    {
                        if (weak == nullptr)
                            return;
                        auto& doc = *weak->document;
                        const auto& main = doc.getState()->audio;
                        // A document without channels still gets a tone of one channel.
                        const auto channels = std::max (1, main.getNumChannels());
                        const auto rate = main.getSampleRate();
                        auto* scratch = &weak->context.scratch;
                        auto result = std::make_shared<std::optional<EditList>>();
                        runWithProgress (
                            TRANS ("Insert Tone..."),
                            [tone, channels, rate, length, scratch, result] (const std::function<bool (double)>&)
                            {
                                *result = renderTone (tone, channels, rate, length, *scratch);
                                return result->has_value();
                            },
                            [weak, result] (bool done)
                            {
                                if (weak == nullptr || ! done || ! result->has_value())
                                {
                                    if (weak != nullptr && done)
                                        showError (TRANS ("Unable to Insert Tone"),
                                                   TRANS ("Varn couldn't write the tone to its scratch file. The scratch disk may be full."));
                                    return;
                                }
                                auto& d = *weak->document;
                                // Read after the render, so the tone goes where the selection is
                                // by then.
                                const auto at = d.getSelection().getStart();
                                juce::String error;
                                // The target is an empty range: with 1000 to 5000 selected it is {
                                // 1000, 1000 }, not the selected stretch.
                                if (! d.paste (Clip { **result, {}, {} }, { at, at }, TRANS ("Insert Tone"), true, error)
                                    && error.isNotEmpty())
                                    showError (TRANS ("Unable to Insert Tone"), error);
                            });
                    });
    }
}

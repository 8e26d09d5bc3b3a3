/*
 * Shows the loop's two ends as editable times and passes the parsed range on when OK is pressed.
 * The handler rejects bad input by returning an error text, which keeps the form open for another
 * try.
 */
#include "ui/dialogs/LoopTuner.h"

#include "app/AppContext.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "ui/dialogs/FormPanel.h"

namespace varn
{
    void showLoopTuner (AppContext& context, Document& document, juce::Range<juce::int64> range,
                        std::function<void (juce::Range<juce::int64>)> continuation)
    {
        const auto& audio = document.getState()->audio;
        const auto rate = audio.getSampleRate();
        const auto length = audio.getLength();
        const auto unit = context.timeUnit;

        auto form = std::make_unique<FormPanel> (tr ("Loop Tuner"));
        auto& start = form->addTextField (tr ("Loop Start"), TimeFormat::toString (range.getStart(), rate, unit));
        auto& end = form->addTextField (tr ("Loop End"), TimeFormat::toString (range.getEnd(), rate, unit));
        // The references stay valid because the form owns both the editors and this handler.
        form->onConfirm = [&start, &end, rate, unit, length, continuation = std::move (continuation)]
        {
            const auto s = TimeFormat::fromString (start.getText(), rate, unit);
            const auto e = TimeFormat::fromString (end.getText(), rate, unit);
            if (! s || ! e)
                return tr ("Type the loop's ends as times in {0}.").replace ("{0}", TimeFormat::getUnitName (unit));
            // With a length of 1000, 0 to 1000 passes, while 500 to 500 is refused as empty.
            if (*s < 0 || *e > length || *e <= *s)
                return tr ("The loop must end after it starts, inside the audio.");
            // Runs while the form is still open; the empty text below then closes it.
            if (continuation)
                continuation ({ *s, *e });
            return juce::String();
        };
        FormPanel::launch (std::move (form));
    }
}

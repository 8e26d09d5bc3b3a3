#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;
    class Document;
    class EditList;

    /** The Loop Tuner: a modal window that shows the audio before the loop's end and after its
        start side by side, joined where playback wraps. Either end moves by a drag of the
        audio, by a step to the next or previous rising zero crossing (Alt: one sample), the
        loop plays round (Space), and the join's jump shows in dB. `onDone` is called once,
        with the new loop, only on OK; Cancel, Escape or closing calls nothing. Returns at
        once. Message thread only. */
    void showLoopTuner (AppContext& context, Document& document, juce::Range<juce::int64> loop,
                        std::function<void (juce::Range<juce::int64>)> onDone);

    /** The rising zero crossing nearest a position, strictly after it (forward) or before it,
        at most a second (or the whole list) away; the position itself when there is none.
        Only the first channel counts. */
    juce::int64 findZeroCrossing (const EditList& audio, juce::int64 position, bool forward);
}

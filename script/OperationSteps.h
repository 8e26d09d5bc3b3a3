#pragma once

#include "document/Progress.h"
#include "script/ScriptStep.h"

#include <optional>

namespace varn
{
    class Document;

    /** The script lines of the editor's bulk operations: markers and regions ("markers every
        10 s", "markers every 4 beats at 120 bpm", "nudge markers by -50 ms", "rename markers "Take #" from 1",
        "threshold markers above -24 dB, gap 200 ms", "define tracks below -50 dB, silence 2 s,
        shortest 10 s") and ducking ("duck track 1 under channel 2 depth -18 dB", "voiceover
        ducking depth -18 dB") and tracks from files ("add track from "/path/take.wav""). Parsing
        and printing are pure; running is the script runner's. */
    namespace scriptdetail
    {
        /** None with error empty when the line is not one of these; none with the reason in
            error when it is one but does not read. */
        std::optional<ScriptStep> parseOperationLine (const juce::String& line, juce::String& error);
        /** A marker step that the runner runs here. */
        bool isOperationStep (const ScriptStep& step);
        /** One such step on the document as one undo step named text; false with the reason. */
        bool runOperationStep (Document& document, const ScriptStep& step, const juce::String& text,
                            const ProgressCallback& progress, juce::String& error);
    }
}

#pragma once

#include "script/ScriptRunner.h"

namespace varn
{
    /** The runner's repair, ducking and file steps: "fix plosives", "fix sibilance",
        "fix all problems", "remove hum", "silence damaged audio", "duck …",
        "voiceover ducking …" and "add track from …". */
    namespace scriptdetail
    {
        /** A step that runRunnerStep runs. */
        bool isRunnerStep (const ScriptStep& step);

        /** One such step on the document, its undo step named text; false with the reason
            (empty when progress asked to stop), the document unchanged. */
        bool runRunnerStep (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment,
                            const juce::String& text, const ProgressCallback& progress, juce::String& error);
    }
}

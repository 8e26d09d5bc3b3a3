#pragma once

#include "document/Progress.h"
#include "script/ScriptStep.h"

namespace varn
{
    class Document;

    /** The runner's marker operations: markers at an interval or on the beat, nudging,
        renaming, and markers or regions where sounds start or songs lie. */
    namespace scriptdetail
    {
        /** A marker step that the runner runs here. */
        bool isOperationStep (const ScriptStep& step);
        /** One such step on the document as one undo step named text; false with the reason. */
        bool runOperationStep (Document& document, const ScriptStep& step, const juce::String& text,
                            const ProgressCallback& progress, juce::String& error);
    }
}

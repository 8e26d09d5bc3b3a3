#pragma once

#include "document/Progress.h"
#include "script/ScriptStep.h"

namespace varn
{
    class Document;

    /** Runs script steps on a document, each as one undo step carrying its line. Message
        thread, on a document no one else edits meanwhile. */
    struct ScriptRunner
    {
        /** True on success; false with the reason in error, the document unchanged. */
        static bool run (Document& document, const ScriptStep& step, const ProgressCallback& progress,
                         juce::String& error);
    };
}

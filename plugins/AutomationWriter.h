#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    class AppContext;
    class Document;

    /** Writes the parameter gestures of a document's insert plug-ins as automation of that
        document. One per document editor; destroying it stops listening. So far it holds its
        document and context and writes nothing.
    */
    class AutomationWriter
    {
    public:
        AutomationWriter (AppContext& context, Document& document);
        ~AutomationWriter();

    private:
        AppContext& context;
        Document& document;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationWriter)
    };
}

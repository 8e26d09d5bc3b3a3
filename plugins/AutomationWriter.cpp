/*
 * Stores two references it does not own; construction and destruction have no other effect.
 */
#include "plugins/AutomationWriter.h"

namespace varn
{
    AutomationWriter::AutomationWriter (AppContext& c, Document& d) : context (c), document (d)
    {
        juce::ignoreUnused (context, document);
    }

    AutomationWriter::~AutomationWriter() = default;
}

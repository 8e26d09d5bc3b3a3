/*
 * Answers with the chain's own setup, out of line because the header only forward-declares
 * InsertChain.
 */
#include "app/AppHost.h"

#include "plugins/InsertChain.h"

namespace varn
{
    juce::var AppHost::getInsertsSetup (InsertChain& chain)
    {
        return chain.getSetup();
    }
}

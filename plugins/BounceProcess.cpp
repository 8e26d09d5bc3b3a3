/*
 * Wraps an insert chain as a process, keeping the settings given at construction and handing them
 * to the chain's render with each call's source, writer and progress callback.
 */
#include "plugins/BounceProcess.h"

#include "plugins/InsertChain.h"

namespace varn
{
    BounceProcess::BounceProcess (InsertChain& c, bool compensate, TrackAutomation a, juce::int64 start)
        : chain (c), compensateLatency (compensate), automation (std::move (a)), startPosition (start)
    {
    }

    const ProcessInfo& BounceProcess::getInfo() const
    {
        static const ProcessInfo info = []
        {
            ProcessInfo i;
            i.id = "BNCE";
            i.title = "Bounce";
            i.category = "Plug-Ins";
            i.inScripts = true;
            return i;
        }();
        return info;
    }

    bool BounceProcess::render (const EditList& source, const juce::NamedValueSet&,
                                WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        // Automation without plug-in entries goes as null; otherwise the chain gets a pointer into
        // this object, which must live until render returns.
        return chain.render (source, writer, compensateLatency, progress,
                             automation.plugins.empty() ? nullptr : &automation, startPosition);
    }
}

#pragma once

#include "app/AppContext.h"
#include "script/ScriptRunner.h"

namespace varn
{
    /** A runner for the editor's script runs, with the application's services and the given
        clipboard (a private copy of the application's, since the run is on a task thread). */
    inline ScriptRunner makeScriptRunner (AppContext& context, Clip& clipboard)
    {
        ScriptRunner::Environment environment;
        environment.processes = &context.processRegistry;
        environment.scratch = &context.scratch;
        environment.clipboard = &clipboard;
        environment.audioFiles = &context.audioFileIO;
        environment.pluginHost = context.pluginHost.get();
        return ScriptRunner (environment);
    }
}

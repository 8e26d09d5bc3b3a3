#pragma once

#include "app/AppContext.h"
#include "script/ScriptRunner.h"

namespace varn
{
    /** The application's services for a runner on the given clipboard (a private copy of the
        application's, since the run is on a task thread), without files: what the assistant
        and the agent run their steps with. */
    inline ScriptRunner::Environment makeAssistantEnvironment (AppContext& context, Clip& clipboard)
    {
        ScriptRunner::Environment environment;
        environment.processes = &context.processRegistry;
        environment.scratch = &context.scratch;
        environment.clipboard = &clipboard;
        environment.demucs = &context.demucs;
        environment.plugins = context.pluginHost.get();
        return environment;
    }

    /** A runner for the editor's script runs and sound finding: the assistant's services and
        the application's audio files. */
    inline ScriptRunner makeScriptRunner (AppContext& context, Clip& clipboard)
    {
        auto environment = makeAssistantEnvironment (context, clipboard);
        environment.audioFiles = &context.audioFileIO;
        return ScriptRunner (environment);
    }
}

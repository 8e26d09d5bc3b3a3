#pragma once

#include "audio/AudioFileIO.h"
#include "document/Clip.h"
#include "document/Document.h"
#include "document/ScratchSpace.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "TestSupport.h"

namespace varn::test
{
    /** A runner with every service of its own: the built-in processes and effects, scratch in a temporary folder, a
        clipboard and the audio-file reader. */
    struct RunnerFixture
    {
        RunnerFixture()     { BuiltInPlugin::installInPluginHosting(); }

        TempFolder folder;
        ProcessRegistry registry = ProcessRegistry::createWithBuiltIns();
        ScratchSpace scratch { folder.get() };
        Clip clipboard;
        AudioFileIO files;
        ScriptRunner runner { ScriptRunner::Environment { &registry, &scratch, &clipboard, &files } };

        /** Parses the line and runs it; false with the parser's or the runner's reason. */
        bool run (std::unique_ptr<Document>& document, const juce::String& line, juce::String& error,
                  const ProgressCallback& progress = {})
        {
            const auto step = Script::parseLine (line, registry, error);
            return step && runner.run (document, *step, progress, error);
        }
    };
}

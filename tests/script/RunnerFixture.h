#pragma once

#include "audio/AudioFileIO.h"
#include "document/Clip.h"
#include "document/Document.h"
#include "document/ScratchSpace.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "TestSupport.h"

namespace varn::test
{
    /** A runner with every service of its own: registry, scratch in a temporary folder, a
        clipboard and the audio-file reader. */
    struct RunnerFixture
    {
        TempFolder folder;
        ProcessRegistry registry;
        ScratchSpace scratch { folder.get() };
        Clip clipboard;
        AudioFileIO files;
        ScriptRunner runner { ScriptRunner::Environment { &registry, &scratch, &clipboard, &files } };

        /** Parses the line and runs it; false with the parser's or the runner's reason. */
        bool run (Document& document, const juce::String& line, juce::String& error, const ProgressCallback& progress = {})
        {
            const auto step = Script::parseLine (line, registry, error);
            return step && runner.run (document, *step, progress, error);
        }
    };
}

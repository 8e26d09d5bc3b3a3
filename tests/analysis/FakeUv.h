#pragma once

#include "analysis/AISetup.h"

#include <juce_core/juce_core.h>

namespace varn::test
{
    /** A fake uv (a shell script) where the installer looks for it, recording its calls in
        "calls.txt" and its UV_ settings in "env.txt" inside `log`: "python install" makes
        3.12.3 and 3.12.10, "venv" makes the environment with its Python, "pip install" the
        tools; with "fail-pip" in `log` pip fails as uv does, with "slow-pip" it waits 30 s. */
    inline void writeFakeUv (const juce::File& log)
    {
       #if defined (__aarch64__)
        const juce::String arch ("aarch64");
       #else
        const juce::String arch ("x86_64");
       #endif
        const auto uv = AISetup::getUv();
        uv.getParentDirectory().createDirectory();
        uv.replaceWithText ("#!/bin/sh\n"
                            "log='" + log.getFullPathName() + "'\n"
                            "echo \"$*\" >> \"$log/calls.txt\"\n"
                            "env | grep '^UV_' | sort >> \"$log/env.txt\"\n"
                            "case \"$1\" in\n"
                            "python)\n"
                            "  for v in 3 10; do d=\"$UV_PYTHON_INSTALL_DIR/cpython-3.12.$v-linux-" + arch + "-gnu/bin\"; mkdir -p \"$d\"; "
                            "touch \"$d/python3\"; done\n"
                            "  echo 'Installed Python 3.12.10 in 1.2s';;\n"
                            "venv) mkdir -p \"$5/bin\"; touch \"$5/bin/python\"; echo \"$4\" > \"$log/interpreter.txt\";;\n"
                            "pip)\n"
                            "  if [ -e \"$log/slow-pip\" ]; then sleep 30; fi\n"
                            "  if [ -e \"$log/fail-pip\" ]; then echo 'Resolved 28 packages'; echo 'error: x'; echo '  Caused by: y'; exit 2; fi\n"
                            "  echo 'Prepared 28 packages'; touch \"$(dirname \"$4\")/demucs\";;\n"
                            "esac\n", false, false, "\n");
        uv.setExecutePermission (true);
    }
}

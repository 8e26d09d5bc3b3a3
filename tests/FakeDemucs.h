#pragma once

#include <juce_core/juce_core.h>

namespace varn::test
{
    /** Writes an executable fake demucs (sh and sox) as `script`: it appends its command line
        to `calls`, and writes, in two-stem mode, the stem at `stemVolume` and no_<stem> at
        `restVolume` of its input, else vocals, drums, bass and other at 1/2, 1/4, 1/8, 1/16.
        `beforeStems` are shell lines run first, with $input, $model and $device set. */
    inline juce::File writeFakeDemucs (const juce::File& script, const juce::File& calls, double stemVolume = 0.5,
                                       double restVolume = 0.5, const juce::String& beforeStems = {})
    {
        script.replaceWithText ("#!/bin/sh\n"
                                "echo \"$*\" >> '" + calls.getFullPathName() + "'\n"
                                "two=''; model=''; out=''; device=''; input=''\n"
                                "while [ $# -gt 0 ]; do case \"$1\" in\n"
                                "  --two-stems=*) two=\"${1#--two-stems=}\"; shift;;\n"
                                "  -n) model=\"$2\"; shift 2;; -o) out=\"$2\"; shift 2;; -d) device=\"$2\"; shift 2;;\n"
                                "  --float32) shift;; *) input=\"$1\"; shift;; esac; done\n"
                                + beforeStems +
                                "dir=\"$out/$model/$(basename \"$input\" .wav)\"; mkdir -p \"$dir\"\n"
                                "if [ -n \"$two\" ]; then\n"
                                "  sox \"$input\" \"$dir/$two.wav\" vol " + juce::String (stemVolume) + "; "
                                "sox \"$input\" \"$dir/no_$two.wav\" vol " + juce::String (restVolume) + "\n"
                                "else\n"
                                "  sox \"$input\" \"$dir/vocals.wav\" vol 0.5; sox \"$input\" \"$dir/drums.wav\" vol 0.25\n"
                                "  sox \"$input\" \"$dir/bass.wav\" vol 0.125; sox \"$input\" \"$dir/other.wav\" vol 0.0625\n"
                                "fi\n", false, false, "\n");
        script.setExecutePermission (true);
        return script;
    }
}

#pragma once

namespace varn::test
{
    /** Where the tests' fixtures, helper programs and test plug-ins are, as absolute paths.
        Only TestPaths.cpp is compiled with them, so that no other test object holds a path of
        this clone and a build in another clone reuses those objects from the compiler cache.
        Each is empty where this build has no such program. */
    const char* sourceFolder();
    const char* buildFolder();
    const char* crashChildProgram();
    const char* projectSaveChildProgram();
    const char* audioSaveChildProgram();
    const char* musicAnalysisProgram();
    const char* resourceGeneratorProgram();
    const char* appProgram();
    const char* scanCrashModule();
    const char* scanHangModule();
    const char* testGainBundle();
}

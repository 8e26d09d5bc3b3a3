/*
 * Turns the path macros of the build into functions with one fixed signature, each returning a
 * string literal that lives as long as the program. Macros for optional programs get a fallback
 * first, so that the list of functions is the same in every build.
 */
#include "TestPaths.h"

// cmake/VarnTestPaths.cmake defines the paths of the programs this build has.
#define VARN_TEST_PATH(function, macro) \
    const char* function() { return macro; }

#ifndef VARN_CRASH_CHILD
 // The fallback keeps the function below defined, so that tests calling it still compile and link
 // in a build without this program.
 #define VARN_CRASH_CHILD ""
#endif
#ifndef VARN_PROJECT_SAVE_CHILD
 #define VARN_PROJECT_SAVE_CHILD ""
#endif
#ifndef VARN_SAVE_CHILD
 #define VARN_SAVE_CHILD ""
#endif
#ifndef VARN_MUSIC_ANALYSIS_PROGRAM
 #define VARN_MUSIC_ANALYSIS_PROGRAM ""
#endif
#ifndef VARN_RESOURCE_GENERATOR
 #define VARN_RESOURCE_GENERATOR ""
#endif
#ifndef VARN_APP_EXECUTABLE
 #define VARN_APP_EXECUTABLE ""
#endif
#ifndef VARN_SCAN_CRASH_MODULE
 #define VARN_SCAN_CRASH_MODULE ""
#endif
#ifndef VARN_SCAN_HANG_MODULE
 #define VARN_SCAN_HANG_MODULE ""
#endif
#ifndef VARN_TESTGAIN_VST3
 #define VARN_TESTGAIN_VST3 ""
#endif

namespace varn::test
{
    // The source and build folders have no fallback above: a build that leaves out either macro
    // stops here with a compile error.
    VARN_TEST_PATH (sourceFolder, VARN_SOURCE_DIR)
    VARN_TEST_PATH (buildFolder, VARN_BUILD_DIR)
    VARN_TEST_PATH (crashChildProgram, VARN_CRASH_CHILD)
    VARN_TEST_PATH (projectSaveChildProgram, VARN_PROJECT_SAVE_CHILD)
    VARN_TEST_PATH (audioSaveChildProgram, VARN_SAVE_CHILD)
    VARN_TEST_PATH (musicAnalysisProgram, VARN_MUSIC_ANALYSIS_PROGRAM)
    VARN_TEST_PATH (resourceGeneratorProgram, VARN_RESOURCE_GENERATOR)
    VARN_TEST_PATH (appProgram, VARN_APP_EXECUTABLE)
    VARN_TEST_PATH (scanCrashModule, VARN_SCAN_CRASH_MODULE)
    VARN_TEST_PATH (scanHangModule, VARN_SCAN_HANG_MODULE)
    VARN_TEST_PATH (testGainBundle, VARN_TESTGAIN_VST3)
}

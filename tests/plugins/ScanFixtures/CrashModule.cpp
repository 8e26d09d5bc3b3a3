// A VST3 module that takes down whoever asks it for its factory.
#include <cstdlib>

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    std::abort();
}

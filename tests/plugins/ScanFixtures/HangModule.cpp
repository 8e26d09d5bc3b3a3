// A VST3 module that never answers when asked for its factory (it gives up after five
// minutes, so that a worker left behind by a broken test still ends).
#include <chrono>
#include <thread>

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    std::this_thread::sleep_for (std::chrono::minutes (5));
    return nullptr;
}

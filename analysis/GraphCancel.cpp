#include "analysis/GraphCancel.h"

#include <ggml-backend.h>
#include <ggml-cpu.h>

namespace varn
{
    namespace
    {
        thread_local ggml_abort_callback armedCallback = nullptr;
        thread_local void* armedData = nullptr;
    }

    GraphCancel::GraphCancel (ggml_abort_callback shouldStop, void* data)
        : previousCallback (armedCallback), previousData (armedData)
    {
        armedCallback = shouldStop;
        armedData = data;
    }

    GraphCancel::~GraphCancel()
    {
        armedCallback = previousCallback;
        armedData = previousData;
    }

    ggml_abort_callback GraphCancel::getCallback() { return armedCallback; }
    void* GraphCancel::getData() { return armedData; }
}

// The links of every program that uses this library pass --wrap for this symbol (see
// analysis/CMakeLists.txt): whisper.cpp's calls arrive here, ggml's own definition is __real_.
extern "C" enum ggml_status __real_ggml_backend_sched_graph_compute (ggml_backend_sched_t, struct ggml_cgraph*);

extern "C" enum ggml_status __wrap_ggml_backend_sched_graph_compute (ggml_backend_sched_t sched, struct ggml_cgraph* graph)
{
    // Set each time, also to none: a back end kept from an armed run must not call a callback
    // whose data has gone.
    for (int i = 0; i < ggml_backend_sched_get_n_backends (sched); ++i)
        if (auto* backend = ggml_backend_sched_get_backend (sched, i); ggml_backend_is_cpu (backend))
            ggml_backend_cpu_set_abort_callback (backend, varn::GraphCancel::getCallback(), varn::GraphCancel::getData());
    return __real_ggml_backend_sched_graph_compute (sched, graph);
}

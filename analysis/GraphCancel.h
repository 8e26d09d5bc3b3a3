#pragma once

#include <ggml.h>

namespace varn
{
    /** Lets a cancel stop whisper.cpp inside one of its computations.

        whisper.cpp asks its abort callback only between passes, and one encoder pass of a large
        model takes seconds. The program's links route whisper.cpp's calls into ggml's scheduler
        through this file, which hands ggml's CPU back end the callback armed on the calling
        thread, so that it is asked after every step of the computation (on that thread: ggml's
        first worker is the caller). Nothing armed, a computation runs as it would.
    */
    class GraphCancel
    {
    public:
        /** While this lives, computations started on this thread ask shouldStop (data) between
            their steps; true stops them with GGML_STATUS_ABORTED. */
        GraphCancel (ggml_abort_callback shouldStop, void* data);
        ~GraphCancel();

        /** What this thread has armed; none: a null callback. */
        static ggml_abort_callback getCallback();
        static void* getData();

    private:
        ggml_abort_callback previousCallback;
        void* previousData;

        GraphCancel (const GraphCancel&) = delete;
        GraphCancel& operator= (const GraphCancel&) = delete;
    };
}

#pragma once

#include <atomic>

namespace varn
{
    /** What a document editor's background jobs share with it, so that a job that outlives
        the editor reads live values, never freed ones. */
    struct EditorJobFlags
    {
        std::atomic<int> previewGeneration { 0 };
        std::atomic<bool> closing { false };
        std::atomic<int> previewsRendered { 0 };   // previews rendered to their end
    };
}

#pragma once

namespace varn
{
    /** The processor cores this process may run on: the physical cores, no more than the
        process's affinity allows (taskset, a container's limit); at least 1. Work that spins or
        splits itself across threads sizes itself by this, since a thread more than there are
        cores only waits. Any thread. */
    int usableCores();
}

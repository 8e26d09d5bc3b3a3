#include "document/MappedReadGuard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace varn
{
    namespace
    {
        thread_local sigjmp_buf* activeGuard = nullptr;
        struct sigaction previousBusAction {};

        void onBusError (int signal, siginfo_t* info, void* context)
        {
            if (auto* guard = activeGuard)
            {
                activeGuard = nullptr;
                siglongjmp (*guard, 1);
            }

            // Not a guarded read: behave as if we had never been installed.
            if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr)
                previousBusAction.sa_sigaction (signal, info, context);
            else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN)
                previousBusAction.sa_handler (signal);
            else
                std::signal (signal, SIG_DFL); // the faulting access runs again and ends the process
        }

        void installBusErrorHandler()
        {
            static std::once_flag once;

            std::call_once (once, []
            {
                struct sigaction action {};
                action.sa_sigaction = onBusError;
                // Not deferred, so jumping out of the handler leaves SIGBUS unblocked
                // without the cost of saving the signal mask on every read.
                action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
                sigemptyset (&action.sa_mask);
                sigaction (SIGBUS, &action, &previousBusAction);
            });
        }
    }

    bool runGuardingMappedReads (void (*function) (void*), void* context) noexcept
    {
        installBusErrorHandler();

        sigjmp_buf guard;
        sigjmp_buf* const outer = activeGuard;

        if (sigsetjmp (guard, 0) != 0)
        {
            activeGuard = outer;
            return false;
        }

        activeGuard = &guard;
        function (context);
        activeGuard = outer;
        return true;
    }
}

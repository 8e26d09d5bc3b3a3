#pragma once

// VARN_SANITIZED_BUILD is 1 where AddressSanitizer or ThreadSanitizer owns malloc: GCC says so
// with __SANITIZE_*__, clang only through __has_feature.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define VARN_SANITIZED_BUILD 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define VARN_SANITIZED_BUILD 1
 #endif
#endif

#ifndef VARN_SANITIZED_BUILD
 #define VARN_SANITIZED_BUILD 0
#endif

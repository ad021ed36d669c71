#pragma once

// The engine's per-sample helpers must inline into the repeat loops, where the compiler can then
// hoist each repeat's mode and colour branches out of them: they live in headers, marked with this.
#if defined(__GNUC__) || defined(__clang__)
 #define QV_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define QV_ALWAYS_INLINE inline
#endif

// Whether the SSE2 forms of the decoder's loops are built: on x86-64, where
// SSE2 is always present. Elsewhere only the plain forms exist.
#pragma once

#if defined(__x86_64__) && defined(__SSE2__)
#define VMK_MP3_SSE2 1
#else
#define VMK_MP3_SSE2 0
#endif

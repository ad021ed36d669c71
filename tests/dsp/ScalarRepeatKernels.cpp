// The repeat kernels built without SSE2, as on a machine that lacks it, under a name of their
// own: the SSE2 build replaces most of these loops, so only this copy lets the tests hold them
// against the reference.
#define QV_SSE2 0
#define RepeatKernels ScalarRepeatKernels
#include "dsp/RepeatKernels.cpp"

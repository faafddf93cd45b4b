// The choice between the vector forms of the extraction stages and the plain per-pixel forms they are
// checked against. Both give the same bytes. The vector forms are built for AVX2 on x86-64 with GCC or
// Clang and taken at run time when the processor has AVX2; elsewhere the plain forms run.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define PORTAVIA_FP_VECTOR 1
// Marks a function built for AVX2; it may only run when VectorStagesOn().
#define PORTAVIA_FP_AVX2 __attribute__((target("avx2")))
#else
#define PORTAVIA_FP_VECTOR 0
#define PORTAVIA_FP_AVX2
#endif

// True when the stages take their vector forms: built in, the processor has AVX2, not switched off.
bool VectorStagesOn();
// Switches every thread's extractions to the vector forms (true: where available) or the plain forms.
// For tests and tools: it must not change while an extraction runs.
void SetVectorStages(bool on);

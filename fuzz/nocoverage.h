// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// Harness work that is the same after every input: libFuzzer gains nothing from its edges
// and comparisons, and tracing them costs every run.
#if defined(__clang__)
#define ZEL_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ZEL_FUZZ_NO_COVERAGE
#endif

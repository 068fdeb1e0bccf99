#pragma once

#include <cstdio>
#include <cstdlib>

// A property a target checks: when it does not hold, the input is a finding, so end loudly
// (libFuzzer and the replay both report an abort with the input that caused it).
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

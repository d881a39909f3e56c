// Test helpers: HALVOY_TEST_ASAN under the address sanitizer, with its interface, and
// HALVOY_TEST_MEMCHECK where memcheck's client requests are built in.
#pragma once

#ifdef __has_feature
#if __has_feature(address_sanitizer)
#define HALVOY_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(HALVOY_TEST_ASAN)
#define HALVOY_TEST_ASAN 1
#endif
#ifdef HALVOY_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif
#if !defined(NDEBUG) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define HALVOY_TEST_MEMCHECK 1
#endif

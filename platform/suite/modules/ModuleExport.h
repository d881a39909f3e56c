// The modules export their entry points under the C names the program looks up; everything
// else in them stays hidden.
#pragma once

#define HALVOY_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

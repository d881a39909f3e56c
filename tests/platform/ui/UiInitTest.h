// The layer's start-up against an application object that comes and goes, run in a process of
// its own (test_ui's main hands it over).
#pragma once

namespace halvoy::test {

inline constexpr const char* kApplicationLifetimeRun = "--application-lifetime";

// Two applications one after the other, the first left without FinalizeUi: 0 when posts are
// refused once each application is gone and taken while the second lives.
int RunApplicationLifetime(int argc, char** argv);

}  // namespace halvoy::test

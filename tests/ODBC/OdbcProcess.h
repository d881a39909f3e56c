// What a program that loads the system's driver manager and drivers does once: keeps them loaded
// to the end and tells the leak checker whose memory they keep. Included by one file per program.
#pragma once

#include <dlfcn.h>

#include <fstream>
#include <string>

// The driver manager and the drivers keep memory of their own to the end; each is loaded once
// here and never unloaded, so that the leak checker still knows whose the memory is.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libodbc.so\nleak:libodbcinst.so\nleak:libltdl.so\nleak:psqlodbc\nleak:libsqlite3odbc\n"
         "leak:libpq.so\nleak:libkrb5\nleak:libgssapi\nleak:liblber\nleak:libldap\nleak:libk5crypto\n"
         "leak:libkeyutils\nleak:libcom_err\nleak:libsasl2\nleak:libssl\nleak:libcrypto\n";
}

// This sanitizer runtime guesses the bounds of a dynamic TLS block (libp11-kit's, loaded under a
// driver) from a header older C libraries kept before it; a block that happens to start 16 bytes
// into a page is read as one and the leak check at exit crashes scanning the made-up range. The
// blocks are heap chunks the thread's vector points at, so the check reaches them without the guess.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace halvoy::test {

inline void PinDriverLibraries() {
  dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE);
  std::ifstream ini("/etc/odbcinst.ini");
  for (std::string line; std::getline(ini, line);) {
    if (line.rfind("Driver=", 0) != 0) continue;
    const std::string file = line.substr(7);
    if (dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr)
      dlopen(("/usr/lib/x86_64-linux-gnu/odbc/" + file).c_str(), RTLD_NOW | RTLD_NODELETE);
  }
}

}  // namespace halvoy::test

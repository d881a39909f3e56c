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

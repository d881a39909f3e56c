#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ODBC/OdbcInit.h"
#include "tests/support/LibraryScope.h"

// The driver manager and the drivers keep memory of their own to the end; each is loaded once
// here and never unloaded, so that the leak checker still knows whose the memory is.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libodbc.so\nleak:libodbcinst.so\nleak:libltdl.so\nleak:psqlodbc\nleak:libsqlite3odbc\n"
         "leak:libpq.so\nleak:libkrb5\nleak:libgssapi\nleak:liblber\nleak:libldap\nleak:libk5crypto\n"
         "leak:libkeyutils\nleak:libcom_err\nleak:libsasl2\nleak:libssl\nleak:libcrypto\n";
}

namespace {

void PinDriverLibraries() {
  dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE);
  std::ifstream ini("/etc/odbcinst.ini");
  for (std::string line; std::getline(ini, line);) {
    if (line.rfind("Driver=", 0) != 0) continue;
    const std::string file = line.substr(7);
    if (dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr)
      dlopen(("/usr/lib/x86_64-linux-gnu/odbc/" + file).c_str(), RTLD_NOW | RTLD_NODELETE);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  PinDriverLibraries();
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Universal> libraries;
  halvoy::InitializeOdbc();
  const int result = RUN_ALL_TESTS();
  halvoy::FinalizeOdbc();
  return result;
}

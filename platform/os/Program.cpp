/*
 * Finds the program's own file, arguments and suite folders. Arguments come from a list set by the
 * caller or, without one, from /proc/self/cmdline, and are fetched again on each ParamCount or
 * ParamStr call. The folder functions build on GetInstallBaseFolder, which probes the candidates
 * each time, and they answer Windows paths that are turned into real ones just for the file
 * checks.
 */
#include "platform/os/Program.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/os/Drives.h"
#include "platform/os/FileBytes.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"

namespace halvoy {

namespace {

// Code page 949 text of an argument (see ParamStr).
String ArgumentText(const std::string& bytes) {
  // Bytes that come back unchanged from the trip to wide text and back count as UTF-8 and are
  // converted; others are passed on as they are.
  const WideString wide = Utf8ToWide(bytes);
  return WideToUtf8(wide) == bytes ? WideToAnsi(wide) : bytes;
}

std::mutex g_arguments_lock;
// No value means the process's own command line; an empty list is a command line without
// arguments. Guarded by g_arguments_lock.
std::optional<std::vector<String>> g_given_arguments;

std::vector<String> Arguments() {
  {
    const std::lock_guard guard(g_arguments_lock);
    if (g_given_arguments) {
      // The empty first item stands where the program's name would be, so both sources share their
      // indexes: a given {"a"} makes ParamCount 1 and ParamStr(1) "a".
      std::vector<String> arguments{String()};
      arguments.insert(arguments.end(), g_given_arguments->begin(), g_given_arguments->end());
      return arguments;
    }
  }
  std::string bytes;
  ReadFileBytes("/proc/self/cmdline", bytes);
  return CommandLineArguments(bytes);
}

// A path that cannot be examined counts as missing, as the error is dropped.
bool Exists(const String& windowsPath) {
  std::error_code error;
  return std::filesystem::exists(DrivePath(windowsPath), error);
}

bool IsFolder(const String& windowsPath) {
  std::error_code error;
  return std::filesystem::is_directory(DrivePath(windowsPath), error);
}

String SubFolder(const char* name) { return GetInstallBaseFolder() + name + "\\"; }

}  // namespace

String ExeFileName() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? String() : exe.string();
}

String ModuleFileNameOf(const void* address) {
  Dl_info info{};
  // The executable's own entry names it as it was started, maybe relative to a folder left since.
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/')
    return info.dli_fname;
  return ExeFileName();
}

std::vector<String> CommandLineArguments(const std::string& zeroSeparated) {
  std::vector<String> arguments = SplitAtZeros(zeroSeparated);
  for (String& argument : arguments) argument = ArgumentText(argument);
  return arguments;
}

void SetProgramArguments(std::vector<String> arguments) {
  const std::lock_guard guard(g_arguments_lock);
  g_given_arguments = std::move(arguments);
}

void ResetProgramArguments() {
  const std::lock_guard guard(g_arguments_lock);
  g_given_arguments.reset();
}

Integer ParamCount() {
  const std::size_t count = Arguments().size();
  // The list can be empty when no command line was read; subtracting one from an unsigned zero
  // would wrap.
  return count > 0 ? static_cast<Integer>(count - 1) : 0;
}

String ParamStr(Integer index) {
  if (index == 0) return ExeFileName();
  const std::vector<String> arguments = Arguments();
  if (index < 0 || static_cast<std::size_t>(index) >= arguments.size()) return String();
  return arguments[static_cast<std::size_t>(index)];
}

String ExeBaseName() { return std::filesystem::path(ExeFileName()).stem().string(); }

String IniFileNameFor(const String& exeBaseName) {
  // The upper-case form serves the comparison alone; other programs keep their own spelling, so
  // "Viewer" gives "Viewer.ini".
  const String name = AnsiUpperCase(exeBaseName + ".ini");
  if (name == "ZEPRA.INI" || name == "ZEPRANEW.INI") return "Doc.ini";
  return exeBaseName + ".ini";
}

String IniFileName() { return IniFileNameFor(ExeBaseName()); }

String GetInstallBaseFolder() {
  for (const char* candidate : InstallBaseCandidates) {
    if (Exists(candidate)) return String(candidate) + "\\";
  }
  return String(InstallBaseCandidates[0]) + "\\";
}

String GetExeFolder() { return SubFolder("Exe"); }

String GetToolFolder() { return SubFolder("Tool"); }

String GetLogFolder() {
  const String folder = SubFolder("Log");
  // The logs hold patient data: the folder is the user's alone.
  MakePrivateFolder(DrivePath(folder));
  // What counts is whether the folder is there now, not how the attempt to make it went.
  return IsFolder(folder) ? folder : String("C:\\");
}

}  // namespace halvoy

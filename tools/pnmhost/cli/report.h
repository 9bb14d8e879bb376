// pnmhost's exit codes and its one-line messages on stderr.
#ifndef PNMHOST_REPORT_H
#define PNMHOST_REPORT_H

#include <cstdint>
#include <string>

namespace pnmhost {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitModuleFailure = 1;
inline constexpr int kExitUsage = 2;

// "pnmhost: photo.pgm: FLT_ERR_BAD_HEADER (-12): a byte that may not stand in a PNM header", and
// the system's reason when this thread's kernel calls saw one since the previous report
void reportStatus(const std::string &file, int32_t status);
// The same with more said after the meaning: "...: <detail>".
void reportStatus(const std::string &file, int32_t status, const std::string &detail);
// "pnmhost: <message>"
void reportError(const std::string &message);
// "pnmhost: out of memory", said without taking any; returns kExitModuleFailure.
int reportOutOfMemory();
// A name as messages print it: control characters escaped, so that every message is one line.
std::string printableName(const std::string &name);
// exitCode once standard output is written out; else the one-line error and kExitModuleFailure:
// a command whose output was lost has failed.
int checkedStandardOutput(int exitCode);

// A status's name ("FLT_ERR_BAD_HEADER"), or null for a value that is none of the module's.
const char *statusName(int32_t status);
// A status's meaning in words; "not a status of the module" for any other value.
const char *statusMeaning(int32_t status);

}  // namespace pnmhost

#endif

// Small helpers shared by the fault and load tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/data_check.h"

// The seed of a randomised test: QF_SEED when set, else the test's own.
uint32_t TestSeed(uint32_t fallback);
// Long soak runs are asked for with QF_SOAK=1.
bool SoakRun();
// The file checker's report on the board's files in dir.
DataCheckReport CheckDir(const std::string& dir);
// The report's problems and notes, one per line, for a failure message.
std::string Describe(const DataCheckReport& r);
// The bytes of a plain file; empty for a missing one or a directory.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Appends a line to a file (from a board's process, for the test to read).
void AppendLine(const std::string& path, const std::string& line);
// Times a text occurs in s.
size_t CountOf(const std::string& s, const std::string& text);
// The step number in a scripted line's failure ("step N: ..."), or 0.
size_t FailedStep(const std::string& failure);

class ScriptedLine;
// The caller types the text one key at a time, each after a pause a person
// would leave (the board's output takes one typed-ahead byte per text it
// starts, so a burst would lose keys to the echo). Returns the steps added.
size_t TypeKeys(ScriptedLine& line, const std::string& text);

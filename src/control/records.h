// Record layouts of USERS.QFD, CONFIG.QFD and MAINT.QFD, byte for byte as
// they are on disk and in memory, and the two helpers that go with them.
#pragma once

#include <cstdint>

#include "runtime/pstring.h"

struct UserRecord {
  PStr<255> FirstName;
  PStr<255> LastName;
  PStr<255> Password;
  PStr<255> City;
  PStr<255> State;
  PStr<255> Phone;
  uint8_t Validated;  // boolean: 0 false, 1 true
  uint8_t SysOp;      // boolean
};
static_assert(sizeof(UserRecord) == 1538);

struct ConfigRecord {
  PStr<255> BoardName;
  PStr<255> SysOpFirstName;
  PStr<255> SysOpLastName;
  Int16LE ComPort;
  Int16LE DefaultSpeed;
  Int16LE GameMinutes;
  uint8_t VoiceValidation;  // boolean
  uint8_t SpeakerOn;        // boolean
};
static_assert(sizeof(ConfigRecord) == 776);

struct MaintRecord {
  PStr<255> LastRunDate;
  PStr<255> LastRunTime;
};
static_assert(sizeof(MaintRecord) == 512);

constexpr int kUserRecordSize = sizeof(UserRecord);
constexpr int kConfigRecordSize = sizeof(ConfigRecord);
constexpr int kMaintRecordSize = sizeof(MaintRecord);

// The named file can be opened for reading as a text file.
bool FileExists(const PString& name);
// Copy with a-z raised to A-Z; every other byte unchanged.
PString UpperCase(const PString& text);

// Random caller scripts for whole-board fault runs, with a model of what the
// board must have stored once they have played.
//
// A CallPlanner appends one call at a time to a ScriptedLine: log-on (new
// or known caller), registration, messages, comments, the door, log-off,
// and with a given chance a hang-up at any prompt on the way. Each reply is
// typed only after its prompt has been seen, so what the board stores is
// decided by the script alone and the model can follow it exactly: a user
// counts once "saved" has been seen, a message once "Message saved!" has,
// a comment holds the lines typed before the hang-up.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/scripted_line.h"

struct ModelUser {
  std::string first, last, password, phone, city, state;  // as stored
};

struct ModelMessage {
  std::string to, from, subject;
  bool isPrivate = false;
  std::vector<std::string> lines;
};

struct ModelComment {
  std::string who;  // "FIRST LAST"
  std::vector<std::string> lines;
  bool closed = false;  // the empty line that ends it was written
};

// What the board directory holds beyond SetUpBoard's files.
struct BoardModel {
  std::vector<ModelUser> users;  // callers after the SysOp, in order
  std::vector<ModelMessage> messages;  // after the first message
  std::vector<ModelComment> comments;
};

// The model only grows: a part of it is its first so many of each.
struct ModelSize {
  size_t users = 0, messages = 0, comments = 0;
};
inline ModelSize SizeOf(const BoardModel& m) { return {m.users.size(), m.messages.size(), m.comments.size()}; }

// Differences between the board's files in dir and the first `size` items of
// the model (empty when they agree); the SysOp is "SYSTEM OPERATOR" and the
// other files are as SetUpBoard writes them.
std::vector<std::string> CompareWithModel(const std::string& dir, const BoardModel& model, const ModelSize& size);

// The stand-in game the planner's door calls expect, for the board's folder.
void WriteTestDoor(const std::string& dir);

class CallPlanner {
 public:
  CallPlanner(ScriptedLine& line, BoardModel& model, uint32_t seed, const std::string& sysopPassword = "SECRET");

  // Chance of a hang-up at each prompt of a call that is not planned to end
  // by log-off (0: every call logs off).
  void SetHangUpChance(double p) { hangUpChance_ = p; }
  // Chance that a call is a complete one, ending by log-off.
  void SetCompleteChance(double p) { completeChance_ = p; }
  // Chance that a call is made by a caller of the model who is on file.
  void SetReturningChance(double p) { returningChance_ = p; }
  // Menu commands leave out the door (for a board folder without one).
  void NoDoor() { door_ = false; }
  // New callers' names are made from numbers after this one.
  void SetNameBase(int n) { nameCounter_ = n; }

  // Appends one call; returns a short description of what it does.
  std::string PlanCall();
  // Appends a pause after a call and then the check, run in the board's
  // process between calls with the part of the model stored by then.
  void BetweenCalls(std::function<void(const ModelSize&)> check);

  // Script steps added so far (the line's failure message counts them
  // from 1).
  size_t Steps() const { return steps_; }

 private:
  bool HangHere();
  void See(const std::string& text, int withinSeconds = 60);
  void Type(const std::string& text);
  void HangUp();
  std::string RandomText(int minLen, int maxLen, const char* alphabet);
  std::string MixCase(const std::string& s);
  bool Chance(double p);
  int Range(int lo, int hi);  // inclusive

  bool LogOn();
  bool Register(ModelUser& u);
  bool Menu();
  bool Message();
  bool Comment();
  bool Door();
  void LogOff();

  ScriptedLine& line_;
  BoardModel& model_;
  std::mt19937 rng_;
  std::string sysopPassword_;
  double hangUpChance_ = 0.1;
  double completeChance_ = 0.3;
  double returningChance_ = 0.3;
  bool door_ = true;
  bool complete_ = false;  // this call ends by log-off
  bool hungUp_ = false;
  std::string who_;        // "FIRST LAST" of the caller on line
  std::string desc_;
  size_t steps_ = 0;
  int nameCounter_ = 0;
};

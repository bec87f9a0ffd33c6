// One telephone line fed by several sources (the telnet listener and the
// web listener): to the modem it is a single line with at most one call.
//
// The first source whose caller rings holds the line until the modem hangs
// up on him (or he gives up while it still rings). A source asks before it
// takes a newcomer (LineSeizure): while another source has a caller, from
// his arrival on, the newcomer is told the line is busy, so the call in
// progress is never disturbed. Every PhoneLine call goes to the source
// that holds the line.
#pragma once

#include <cstddef>
#include <vector>

#include "modem/phone_line.h"

class LineSwitch : public PhoneLine, private LineSeizure {
 public:
  // The sources are not owned; each must outlive the switch.
  explicit LineSwitch(std::vector<PhoneLine*> sources);
  ~LineSwitch() override;
  LineSwitch(const LineSwitch&) = delete;
  LineSwitch& operator=(const LineSwitch&) = delete;

  // The source holding the line, or nullptr.
  PhoneLine* Holder() const { return holder_ ? holder_->line : nullptr; }

  void SetListener(PhoneLineListener* listener) override { listener_ = listener; }
  bool CallerPresent() const override;
  bool LineTaken() const override;
  PhoneCaller Caller() const override;
  void Answer() override;
  void CarrierOn(int bitsPerSecond) override;
  void HangUp() override;
  size_t Readable() const override;
  size_t Read(uint8_t* buf, size_t max) override;
  void Write(const uint8_t* data, size_t n) override;
  bool WriteBackedUp() const override;
  bool WriteByte(uint8_t b) override;
  // The holder's: a change of holder is told to the listener.
  PhoneLineSendWindow* SendWindow() override { return holder_ ? holder_->line->SendWindow() : nullptr; }

 private:
  // Hears one source and tells the switch which one it was.
  struct Source : PhoneLineListener {
    LineSwitch* owner = nullptr;
    PhoneLine* line = nullptr;
    void LineChanged() override { owner->SourceChanged(*this); }
  };

  bool HeldByOther(const PhoneLine* asking) const override;
  void SourceChanged(Source& s);

  std::vector<Source> sources_;
  Source* holder_ = nullptr;
  bool answered_ = false;
  PhoneLineListener* listener_ = nullptr;
};

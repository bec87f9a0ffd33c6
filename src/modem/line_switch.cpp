// The line switch: several sources, one call.
#include "modem/line_switch.h"

// Passes the modem's calls to whichever source is in holder_, and behaves as an idle line when
// there is none. Each source reports through its own Source entry to SourceChanged, which picks or
// drops the holder; HangUp clears it too. The entries' addresses are handed out here as listeners,
// so sources_ gets its full size first and must not grow or move later.
LineSwitch::LineSwitch(std::vector<PhoneLine*> sources) : sources_(sources.size()) {
  for (size_t i = 0; i < sources.size(); ++i) {
    sources_[i].owner = this;
    sources_[i].line = sources[i];
    sources[i]->SetListener(&sources_[i]);
    sources[i]->SetSeizure(this);
  }
}

LineSwitch::~LineSwitch() {
  for (Source& s : sources_) {
    s.line->SetListener(nullptr);
    s.line->SetSeizure(nullptr);
  }
}

bool LineSwitch::HeldByOther(const PhoneLine* asking) const {
  for (const Source& s : sources_)
    if (s.line != asking && s.line->LineTaken()) return true;
  return false;
}

void LineSwitch::SourceChanged(Source& s) {
  if (!holder_ && s.line->CallerPresent()) {
    holder_ = &s;
    // Until Answer sets this, a caller who disappears frees the switch; afterwards he keeps
    // holder_ until HangUp.
    answered_ = false;
  } else if (holder_ == &s && !answered_ && !s.line->CallerPresent()) {
    // He gave up while it rang: the source has let him go already.
    holder_ = nullptr;
  }
  if (listener_) listener_->LineChanged();
}

bool LineSwitch::CallerPresent() const { return holder_ && holder_->line->CallerPresent(); }

// A null asker matches no source, so this checks them all, even before there is a holder.
bool LineSwitch::LineTaken() const { return HeldByOther(nullptr); }

PhoneCaller LineSwitch::Caller() const { return holder_ ? holder_->line->Caller() : PhoneCaller{}; }

void LineSwitch::Answer() {
  if (!holder_) return;
  answered_ = true;
  holder_->line->Answer();
}

void LineSwitch::CarrierOn(int bitsPerSecond) {
  if (holder_) holder_->line->CarrierOn(bitsPerSecond);
}

void LineSwitch::HangUp() {
  if (!holder_) return;
  Source* s = holder_;
  // Cleared before the source hangs up, hence the copy in s: a SourceChanged from then on finds
  // the switch free and can take the next caller.
  holder_ = nullptr;
  answered_ = false;
  s->line->HangUp();
}

size_t LineSwitch::Readable() const { return holder_ ? holder_->line->Readable() : 0; }

size_t LineSwitch::Read(uint8_t* buf, size_t max) { return holder_ ? holder_->line->Read(buf, max) : 0; }

void LineSwitch::Write(const uint8_t* data, size_t n) {
  if (holder_) holder_->line->Write(data, n);
}

bool LineSwitch::WriteBackedUp() const { return holder_ && holder_->line->WriteBackedUp(); }

bool LineSwitch::WriteByte(uint8_t b) { return holder_ ? holder_->line->WriteByte(b) : false; }

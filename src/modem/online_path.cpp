// The modem's data path: delivery to the port, status lines, escape guard
// and the door's share of the line.
#include "modem/online_path.h"

void OnlinePath::Attach(DteSide* dte) {
  dte_ = dte;
  lastInputs_ = 0;  // not driven yet
  if (dte_) driverWasActive_ = dte_->DriverActive();
}

void OnlinePath::DriveInputs(bool lineBackedUp, bool ri, bool dcd) {
  if (!dte_) return;
  inputsStale_ = false;
  const bool cts = !lineBackedUp;
  const uint8_t levels = uint8_t(kKnown | kDsr | (cts ? kCts : 0) | (ri ? kRi : 0) | (dcd ? kDcd : 0));
  if (levels == lastInputs_) return;
  lastInputs_ = levels;
  dte_->SetModemInputs(cts, true, ri, dcd);
}

bool OnlinePath::TakeByte(bool online, uint8_t& b) {
  if (ownOff_ < own_.size()) {
    b = uint8_t(own_[ownOff_++]);
    if (ownOff_ == own_.size()) {
      own_.clear();
      ownOff_ = 0;
    }
    return true;
  }
  if (online && !doorTaken_) return line_->Read(&b, 1) == 1;
  return false;
}

int64_t OnlinePath::ByteTimeUs(bool online) const {
  uint32_t bps = uint32_t(connectSpeed_);
  if (!online && dte_ && dte_->Bps() > 0) bps = dte_->Bps();
  return 10000000 / std::max<uint32_t>(bps, 1);
}

// The board's XOFF holds back the caller's data only: the modem's own echo
// and result codes go out regardless, as a modem's command responses do.
// (Held, a stale "OK" would still be queued when the board answers a ring
// and would be taken for the result of the answer.)
//
// The caller's bytes reach the port at the line's rate, ten bit times of
// the connect speed each, however they came over the network: the board
// takes a key that arrives while it is still writing as an abort key, and
// on a modem line none ever came that close. The modem's own echo and
// results are paced only on a paced line.
void OnlinePath::Deliver(int64_t now, ModemCall& call) {
  if (xoff_ && now >= xoffEndsUs_) xoff_ = false;
  if (!dte_) return;
  for (;;) {
    const bool online = call.Is(CallPhase::Online);
    const bool own = ownOff_ < own_.size();
    const bool waiting = own || (!xoff_ && online && !doorTaken_ && line_->Readable() > 0);
    if (!waiting || !dte_->ReceiverEmpty()) break;
    const bool paced = pace_ || !own;
    if (paced && now < nextDeliverUs_) break;
    uint8_t b;
    if (!TakeByte(online, b)) break;
    dte_->ReceiveByte(b);
    // A caller who hung up waits for the board, not for the line's pace.
    if (call.CallerGone() && !own) call.Drained(now);
    if (paced) {
      // On the line's clock: a byte handed over a little late (the machine
      // woke late) does not push back the ones behind it; caught up by less
      // than half a byte time, no two bytes ever come closer than that.
      const int64_t bt = ByteTimeUs(online);
      const int64_t base = now - nextDeliverUs_ < bt / 2 ? nextDeliverUs_ : now;
      nextDeliverUs_ = base + bt;
    }
  }
}

void OnlinePath::CallEnded() {
  if (doorTaken_ && !doorDropped_) {
    doorDropped_ = true;
    PcActivity();
  }
}

bool OnlinePath::DoorWrite(const uint8_t* data, size_t n) {
  if (!doorTaken_ || doorDropped_) return false;
  line_->Write(data, n);
  return n > 0;
}

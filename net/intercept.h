// The connection hook: sees a connection's connects, drops and data, and may
// take over its receiving or sending.
#pragma once

#include <atomic>
#include <functional>

#include "net/component.h"

namespace kestrova {

class TIdSocketHandle;

// Sender-only event.
using TIdNotifyEvent = std::function<void(void* Sender)>;

// Base hook. It does nothing itself: a subclass overrides what it needs and
// sets HandlesReceive / HandlesSend to replace the socket calls. A connection
// calls it only while its InterceptEnabled is true, from the thread doing the
// I/O (reads from the reader, writes from the writer, attach and detach from
// whichever thread connects or drops); a subclass that keeps state used by
// both must guard it itself.
class TIdConnectionIntercept : public TIdBaseComponent {
 public:
  TIdConnectionIntercept() = default;

  // Raised by Attach (sender = the hook), in the connecting thread.
  TIdNotifyEvent OnConnect;

  // The attached connection's socket handle; null when detached.
  TIdSocketHandle* AttachedHandle() const { return attachedHandle_.load(); }
  bool HandlesReceive() const { return handlesReceive_; }
  bool HandlesSend() const { return handlesSend_; }

  // A connection has just connected its socket: remembers the handle, then
  // raises OnConnect. An exception from OnConnect propagates into the connect.
  virtual void Attach(TIdSocketHandle* handle);
  // Sees count bytes just received and stored. Nothing in the base class.
  virtual void AfterReceive(const void* data, int count);
  // Sees the count bytes just handed to one send attempt. Nothing in the base class.
  virtual void AfterSend(const void* data, int count);
  // The connection dropped its link (called on every drop, socket or not).
  virtual void Detach();
  // Replaces the socket receive when HandlesReceive: fills at most capacity
  // bytes and returns the count; 0 means the peer closed, -1 an error read
  // from the stack's last error. The base class returns 0.
  virtual int ReceiveVia(void* data, int capacity);
  // Replaces the socket send when HandlesSend: returns the count sent with the
  // same meaning of 0 and -1. The base class returns 0.
  virtual int SendVia(const void* data, int count);

 protected:
  void SetHandlesReceive(bool handles) { handlesReceive_ = handles; }
  void SetHandlesSend(bool handles) { handlesSend_ = handles; }

 private:
  std::atomic<TIdSocketHandle*> attachedHandle_{nullptr};
  bool handlesReceive_ = false;
  bool handlesSend_ = false;
};

}  // namespace kestrova

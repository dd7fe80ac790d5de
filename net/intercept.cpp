// The base connection hook: remembers the attached handle, passes data unchanged.
#include "net/intercept.h"

namespace kestrova {

// The handle is stored before OnConnect runs, so a handler can already read AttachedHandle; if
// OnConnect throws, the handle stays set.
void TIdConnectionIntercept::Attach(TIdSocketHandle* handle) {
  attachedHandle_.store(handle);
  if (OnConnect) OnConnect(this);
}

void TIdConnectionIntercept::AfterReceive(const void* data, int count) {
  (void)data;
  (void)count;
}

void TIdConnectionIntercept::AfterSend(const void* data, int count) {
  (void)data;
  (void)count;
}

void TIdConnectionIntercept::Detach() { attachedHandle_.store(nullptr); }

// The base reports 0, the peer-closed result here and zero bytes sent in SendVia, so a subclass
// that sets HandlesReceive or HandlesSend must override the matching method.
int TIdConnectionIntercept::ReceiveVia(void* data, int capacity) {
  (void)data;
  (void)capacity;
  return 0;
}

int TIdConnectionIntercept::SendVia(const void* data, int count) {
  (void)data;
  (void)count;
  return 0;
}

}  // namespace kestrova

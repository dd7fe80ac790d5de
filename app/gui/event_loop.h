// Runs the workers' main-thread requests from Qt's event loop.
#pragma once

namespace kestrova {

// Makes the main-thread request queue run from the Qt event loop: a request
// that a worker queues makes the loop run, in the main thread, the requests
// queued by then. Requests queued while those run wait for the next turn, so
// a flood of requests leaves the loop free for input, timers and painting in
// between. Also declares the calling thread the main thread (MarkMainThread).
// Call once in the main thread after the application object exists; the hook
// lives as long as the application object.
void DrainMainThreadQueueFromEventLoop();

}  // namespace kestrova

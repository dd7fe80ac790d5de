// Runs the workers' main-thread requests from Qt's event loop.
#pragma once

namespace kestrova {

// Makes the main-thread request queue run from the Qt event loop: every
// request a worker queues posts a call that drains the queue in the main
// thread. Call once in the main thread after the application object exists.
void DrainMainThreadQueueFromEventLoop();

}  // namespace kestrova

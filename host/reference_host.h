// The reference host: drives a component library as the simulator does.
//
// It loads a library by path and resolves its five entry points, answers the
// library's messages and text queries, allocates every instance's blocks as
// movable global memory sized from what the component declared, can inject
// each fault a call may meet, and keeps every byte of a block that is not the
// component's as a guard that it verifies after every call. Nothing a
// component does through a callback or in its blocks can corrupt the host:
// the callbacks take any input without throwing, and a write outside what the
// component declared lands in a guard zone, where it is found.
//
// Its rooms, each a header and a source:
//   library.h    loading a library, resolving its entry points, reading its description
//   callbacks.h  the host's side of the callbacks: messages, text queries, MessageStore
//   guards.h     block layouts, guard plans and the compare of their zones
//   instance.h   an instance: its blocks, their guards, the faults it can meet
//   session.h    UDMInit, new instances and the checked call (its lock
//                accounting per platform in lock_accounting.h)
// The host's own code includes the rooms it uses; this header gathers them
// for the tests and benchmarks that drive the host whole.
#pragma once

#include "host/callbacks.h"
#include "host/guards.h"
#include "host/instance.h"
#include "host/library.h"
#include "host/session.h"

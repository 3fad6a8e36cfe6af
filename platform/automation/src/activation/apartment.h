// Which threads have initialised the runtime (CoInitialize), and how often.
#pragma once

namespace automation::activation {

// True when the calling thread has initialised the runtime and not yet uninitialised it.
bool ThreadInitialized();

}  // namespace automation::activation

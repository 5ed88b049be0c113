#pragma once

namespace platform {

// Whether the computer is online: the system's network information where a backend answers,
// else any interface that is up, not loopback, with a routable address. Never waits on the
// network itself.
bool ComputerIsOnline();

} // namespace platform

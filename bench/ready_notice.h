#pragma once

// Says READY=1 on NOTIFY_SOCKET, as the service manager's protocol has it,
// when the variable is set; nothing otherwise. Written here rather than taken
// from libsystemd, so that the bench's floor programs map no more than Qt.
void notifyReady();

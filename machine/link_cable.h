// A link cable between two machines in one process.
//
// Each machine's link port is plugged into the other machine: an edge of
// the clock of the one with the internal clock (the master) hands its bit
// to the other's port, which shifts it in if an externally clocked
// transfer waits there (the slave), and takes back the bit the other drives
// on the line, bit 7 of its SB, whether or not it shifts. The slave's
// eighth bit raises the slave's own serial interrupt, in its IF. A machine
// whose game does not run under the console's rules, or runs no game,
// drives the line high, as nothing attached does.
//
// The cable reaches the other machine through the pointer it was joined
// with, never through GB (the machine in play, the master while it runs):
// the two take turns, and the bits of a transfer land in the other machine
// at the master's time, which is at most one turn away from the other's.
#pragma once

#include "machine/machine.h"

namespace gb {

// Plugs a's link port into b and b's into a.
void JoinLinkPorts(Machine& a, Machine& b);
// Takes the cable out of both: nothing attached again.
void ParkLinkPorts(Machine& a, Machine& b);

}  // namespace gb

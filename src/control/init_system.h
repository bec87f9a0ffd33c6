// Start-up initialisation: the screen frame, every missing data file created
// (with the SysOp's answers where needed), missing display files reported,
// and the "/C" switch.
#pragma once

void InitSystem();
// USERS.QFD or CONFIG.QFD is as a first start broken off during its
// questions leaves it (see InitSystem): the next start asks them again.
bool FirstStartWasBrokenOff();

// Start-up initialisation: the screen frame, every missing data file created
// (with the SysOp's answers where needed), missing display files reported,
// and the "/C" switch.
#pragma once

void InitSystem();

// The daily run of the game's maintenance program.
#pragma once

// Maintenance is due: the stored date of the last run is not today's.
bool MaintenanceDue();
void RunMaintenance();

#pragma once
// Steps for engine-sim started as the prerequisite fix tool ZIRUze.exe: the per-KB status and
// the attempt count it keeps in SchPatch.ini for the program to read.
#include "scenario.h"
#include "steps.h"

namespace sim {

void checkKbName(const Scenario& scenario, const Step& step);
void checkFailAttempt(const Scenario& scenario, const Step& step);
void checkIniKey(const Scenario& scenario, const Step& step);

void doInstalled(Context& c, const Step& step);
void doFailed(Context& c, const Step& step);
void doFailAttempt(Context& c, const Step& step);
void doIni(Context& c, const Step& step);

}  // namespace sim

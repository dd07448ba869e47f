#pragma once
// Small questions several operations ask of the machine. None of them raises.
#include "run/process_probes.h"
#include "run/registry_probe.h"

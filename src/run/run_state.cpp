#include "run/run_state.h"

#pragma once
// The errors platform calls raise live with the other error numbers at the bottom layer.
#include "util/errors.h"

#pragma once
// VB's conversion functions as they behave on an en-US system. Failures raise RuntimeError with
// VB's number: 13 for text that is not a number or date, 6 for a value out of range.
#include "util/vb_dates.h"
#include "util/vb_format.h"
#include "util/vb_numbers.h"

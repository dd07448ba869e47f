#pragma once
// The small readers every operation uses: INI keys, registry strings, the agent's encoded
// credentials and date numbers.
#include "run/ini_readers.h"
#include "run/registry_readers.h"
#include "run/text_decoders.h"

#pragma once
// The Windows Update client's own log, copied into a stuck assessment's failure file.
#include <functional>
#include <string>

#include "run/run_state.h"
#include "util/date_time.h"

namespace zv {

// Receives each record as one line of the open failure file.
using RecordSink = std::function<void(const std::string& record)>;

// Copies the log lines of [periodStart, periodEnd] (both ends inside) as records and sets
// HexCode from the last line that names a code. Always false, as it always was.
bool ScanWindowsLog(Run& run, const std::string& text, const DateTime& periodStart,
                    const DateTime& periodEnd, const RecordSink& writeRecord);

// The system directory followed by "\"; "" when it cannot be had.
std::string fncGetSysDir(Run& run);

// The result code of a FATAL:/WARNING: text; "" when it names none.
std::string ExtractLogHexCode(Run& run, const std::string& text);

}  // namespace zv

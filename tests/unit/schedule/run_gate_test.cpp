// The run gate: the day's window and limit from SchPatch.ini, and the missed-window rule.
#include "schedule/run_gate.h"

#include <gtest/gtest.h>

#include "run/readers.h"
#include "support/temp_machine.h"
#include "util/errors.h"

namespace zv {
namespace {

using test::TempMachine;

// Builds a single [SchTime] section with CRLF line ends, keys in the given order. Empty values are
// written as "key=".
std::string iniText(const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string text = "[SchTime]\r\n";
  for (const auto& [k, v] : keys) text += k + "=" + v + "\r\n";
  return text;
}

std::string schTime(TempMachine& m, const char* key) {
  // Reads back what the gate left in [SchTime], through the same ReadIni used by the code under
  // test.
  return ReadIni(m.run(), "SchTime", key, m.run().state.SchPatchIniPath);
}

// Messages of the run's records, for asserting on what an engineer reads.
std::vector<std::string> messages(TempMachine& m) {
  std::vector<std::string> out;
  // Unlike a per-procedure filter, this keeps every record's message, so tests index into the
  // run's full log in order.
  for (const auto& r : m.logRecords()) out.push_back(r.at(3));
  return out;
}

// With no ini, an empty Dt or a Dt from another day, the run is admitted without any window or
// limit check, and PolicyReadToday stays false. A missing ini or an older Dt sets CleanupOnClose
// and resets DepCounter to "0". An empty Dt leaves DepCounter=5 and CleanupOnClose false.
TEST(FncCheckTime, FirstRunAndNewDayAreAdmittedWithoutTheLimit) {
  struct Row {
    const char* name;
    const char* ini;  // nullptr: no SchPatch.ini
    bool cleanup;
    const char* depCounter;
  };
  const Row rows[] = {
      {"no bookkeeping yet", nullptr, true, "0"},
      {"no policy read yet (Dt empty)", "[SchTime]\r\nDepCounter=5\r\n", false, "5"},
      {"policy read yesterday, window long closed",
       "[SchTime]\r\nDt=2026-3-1\r\nFTIME=01:00\r\nToTime=02:00\r\nDepCounter=9\r\n"
       "SchDepCounter=0\r\n",
       true, "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row runs at 10:00 on 2026-3-2. The yesterday row's 01:00–02:00 window is closed and
    // its DepCounter 9 is above SchDepCounter 0, yet it is still admitted.
    TempMachine m(TempMachine::makeTime(2026, 3, 2, 10, 0, 0));
    if (row.ini != nullptr) m.writeFile(m.run().state.SchPatchIniPath, row.ini);
    EXPECT_TRUE(fncCheckTime(m.run()));
    EXPECT_EQ(m.run().state.CleanupOnClose, row.cleanup);
    EXPECT_FALSE(m.run().state.PolicyReadToday);
    EXPECT_EQ(schTime(m, "DepCounter"), row.depCounter);
    EXPECT_TRUE(m.logRecords().empty());
  }
}

TEST(FncCheckTime, SameDayWindowAndDailyLimit) {
  struct Row {
    const char* name;
    DateTime now;
    const char* from;
    const char* to;
    const char* depCounter;
    const char* tillCurrent;
    const char* outcome;  // "admitted", "refused", "limit"
  };
  const auto t = TempMachine::makeTime;
  // Both bounds are exclusive: 09:00:00 is refused and 09:00:01 admitted. A window from 22:00 to
  // 02:00 wraps midnight, so 01:30 is in the one opened yesterday and 02:00 itself is out. The
  // limit is DepCounter against SchDepCounter=3: 2 is admitted and 3 ends the run.
  // InstallTillCurrent=1 admits a run outside the window, but the counter still ends it at 3.
  const Row rows[] = {
      {"past midnight, 01:30 is in yesterday's window", t(2026, 3, 2, 1, 30, 0), "22:00", "02:00",
       "0", "0", "admitted"},
      {"past midnight, the end itself is outside", t(2026, 3, 2, 2, 0, 0), "22:00", "02:00", "0",
       "0", "refused"},
      {"past midnight, 23:00 opens tonight's window", t(2026, 3, 2, 23, 0, 0), "22:00", "02:00",
       "0", "0", "admitted"},
      {"the start itself is outside", t(2026, 3, 2, 9, 0, 0), "09:00", "11:00", "0", "0",
       "refused"},
      {"one second after the start", t(2026, 3, 2, 9, 0, 1), "09:00", "11:00", "0", "0",
       "admitted"},
      {"inside, below the limit", t(2026, 3, 2, 10, 0, 0), "09:00", "11:00", "2", "0", "admitted"},
      {"inside, at the limit", t(2026, 3, 2, 10, 0, 0), "09:00", "11:00", "3", "0", "limit"},
      {"outside but till current", t(2026, 3, 2, 15, 0, 0), "09:00", "11:00", "0", "1", "admitted"},
      {"till current still counts runs", t(2026, 3, 2, 15, 0, 0), "09:00", "11:00", "3", "1",
       "limit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m(row.now);
    // Dt is written as "2026-3-2", without zero padding, to match today so the same-day path is
    // taken. LRDate holds the previous run's stamp.
    m.writeFile(m.run().state.SchPatchIniPath, iniText({{"Dt", "2026-3-2"},
                                                        {"FTIME", row.from},
                                                        {"ToTime", row.to},
                                                        {"DepCounter", row.depCounter},
                                                        {"SchDepCounter", "3"},
                                                        {"InstallTillCurrent", row.tillCurrent},
                                                        {"LRDate", "03/02/2026 8:0:0"}}));
    const std::string outcome = row.outcome;
    // At the limit the gate throws RunEnded. Its first record carries the counter in field 4, its
    // last is "Application stopped.", and CleanupOnClose is set.
    if (outcome == "limit") {
      EXPECT_THROW(fncCheckTime(m.run()), RunEnded);
      const auto records = m.logRecords();
      ASSERT_GE(records.size(), 2U);
      EXPECT_EQ(records[0][3], "Deploy threshold has been exceed more than ");
      EXPECT_EQ(records[0][4], row.depCounter);
      EXPECT_EQ(records.back()[3], "Application stopped.");
      EXPECT_TRUE(m.run().state.CleanupOnClose);
      continue;
    }
    // Both the return value and PolicyReadToday follow admission. A refused run returns false
    // rather than throwing.
    EXPECT_EQ(fncCheckTime(m.run()), outcome == "admitted");
    EXPECT_EQ(m.run().state.PolicyReadToday, outcome == "admitted");
    if (outcome == "admitted") {
      // An admitted run overwrites LRDate with this run's start stamp and logs nothing.
      EXPECT_EQ(schTime(m, "LRDate"), m.run().state.RunStartStamp);
      EXPECT_TRUE(m.logRecords().empty());
    } else {
      const auto records = m.logRecords();
      ASSERT_EQ(records.size(), 1U);
      EXPECT_EQ(records[0][0], "ModXML");
      EXPECT_EQ(records[0][1], "fncCheckTime");
      EXPECT_EQ(records[0][3],
                "Agent time is not in patch deployment time or Deployment has been done for the "
                "day");
      // The refusal record reports the earlier LRDate, the one written into the ini, in field 4.
      EXPECT_EQ(records[0][4], "03/02/2026 8:0:0");
    }
  }
}

// A Dt that is not a date makes the gate return false with a single ERROR record numbered 13, not
// a throw.
TEST(FncCheckTime, UnreadableDateIsAnErrorAndRefusesTheRun) {
  TempMachine m;
  m.writeFile(m.run().state.SchPatchIniPath, iniText({{"Dt", "someday"}}));
  EXPECT_FALSE(fncCheckTime(m.run()));
  const auto records = m.logRecords();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0][2], "ERROR");
  EXPECT_EQ(records[0][3], "13");
}

// A "Y" verdict proceeds without deciding anything. With "N", a NOT CURRENT machine (any case)
// goes on if an attempt came after its last current date, or if it was never current but was
// attempted. It also goes on if a scheduled window came after the last attempt. It stops when
// there is no attempt, when the status is CURRENT, or when deploying till current is off.
TEST(SubChkForDeploymentMissedWindows, GoesOnOnlyWhenAWindowWasMissed) {
  struct Row {
    const char* name;
    const char* verdict;
    const char* tillCurrent;
    const char* status;
    const char* lastCurrent;
    const char* lastDeploy;
    const char* lastScheduled;
    bool proceeds;
    const char* record;  // the step's own record, or "" for none
  };
  const Row rows[] = {
      {"inside the window nothing is decided", "Y", "1", "NOT CURRENT", "", "", "", true, ""},
      {"attempted since last current", "N", "1", "NOT CURRENT", "03/01/2026 9:0:0",
       "03/01/2026 10:0:0", "", true,
       " Last deployment attempt date : 03/01/2026 10:0:0 Last current date : 03/01/2026 9:0:0"},
      {"never current, attempted once", "N", "1", "not current", "", "02/20/2026 10:0:0", "", true,
       " Last deployment attempt date : 02/20/2026 10:0:0 Last current date : "},
      {"year end: window after the attempt", "N", "1", "NOT CURRENT", "12/31/2026 8:0:0",
       "12/30/2026 9:0:0", "01/04/2027 22:00", true,
       " Last Deployment schedule date : 01/04/2027 22:00 Last Deployment attempt date : "
       "12/30/2026 9:0:0"},
      {"no attempt since the policy came", "N", "1", "NOT CURRENT", "", "", "03/01/2026 22:00",
       false,
       "Atleast one deployment window should be missed after initial roll out / policy change on "
       "machine to continue deployment."},
      {"current machines wait for their window", "N", "1", "CURRENT", "", "", "", false, ""},
      {"till current off", "N", "0", "NOT CURRENT", "", "03/01/2026 10:0:0", "", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Noon on 2027-01-05, later than every date in the rows, so each recorded attempt or schedule
    // date is in the past. It also fixes the proceed-path window end at 23:59 that same day.
    TempMachine m(TempMachine::makeTime(2027, 1, 5, 12, 0, 0));
    zv::Run& run = m.run();
    // Only the two deployment dates come from the ini. The verdict, the till-current flag, the
    // status and the last current date are placed directly in run state.
    m.writeFile(run.state.SchPatchIniPath, iniText({{"LastDeployDate", row.lastDeploy},
                                                    {"LastDeploymentSchDate", row.lastScheduled}}));
    run.state.ScheduleVerdict = row.verdict;
    run.state.DeployTillCurrent = row.tillCurrent;
    run.state.GatePatchStatus = row.status;
    run.state.GateLastCurrentDate = row.lastCurrent;
    if (row.proceeds) {
      subChkForDeploymentMissedWindows(run);
    } else {
      EXPECT_THROW(subChkForDeploymentMissedWindows(run), RunEnded);
    }
    // ProceedTillCurrent is set only when an "N" verdict still proceeds. Under "Y" nothing is
    // decided, so it stays false.
    EXPECT_EQ(run.state.ProceedTillCurrent, row.proceeds && std::string(row.verdict) == "N");
    std::vector<std::string> got = messages(m);
    ASSERT_FALSE(got.empty());
    // The first message always echoes the status exactly as given, lower case included.
    EXPECT_EQ(got[0], std::string("Patch status  : ") + row.status);
    const bool hasRecord = std::string(row.record) != "";
    // The second message must equal the row's record exactly when one is given, and must differ
    // from it (or be missing) when the row gives "".
    EXPECT_EQ(got.size() > 1 && got[1] == row.record, hasRecord);
    if (row.proceeds && std::string(row.verdict) == "N") {
      EXPECT_EQ(got.back(), "Proceed for deployment till current ");
      EXPECT_EQ(run.state.WindowEndTime, TempMachine::makeTime(2027, 1, 5, 23, 59, 0));
      // From 12:00 to 23:59 is 11 h 59 min, which is 43,140 s or 43,140,000 ms.
      EXPECT_EQ(run.state.WindowRemainingMs, (11 * 3600 + 59 * 60) * 1000);
    }
    if (!row.proceeds) {
      // Every stopping row, with or without its own record, ends the log with "Application
      // stopped."
      EXPECT_EQ(got.back(), "Application stopped.");
    }
  }
}

}  // namespace
}  // namespace zv

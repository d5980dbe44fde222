#pragma once
// The statement with which the demonstration's simulator carries unfinished queue entries over
// from the last earlier day to today; shared with its tests.

namespace triage::tools {

// Binds ?1: today as YYYYMMDD. Moves the entries of the latest day before today that are still
// waiting ('0'), in consultation ('1') or called ('4') to today. The day is found through the
// index on HZQSRQ and only that day's entries are read, so a round costs the same whatever the
// size of the queue history.
inline constexpr char kCarryOverSql[] =
    "UPDATE SF_HZBR00 SET HZQSRQ=?1 WHERE HZQSRQ=(SELECT HZQSRQ FROM SF_HZBR00 WHERE HZQSRQ<?1 "
    "ORDER BY HZQSRQ DESC LIMIT 1) AND HZZT00 IN ('0','1','4')";

}  // namespace triage::tools

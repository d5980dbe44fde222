// Statements of the database layer's own checks in both dialects: the server clock, the session's
// own row and a bounded list of rooms, which every HIS connection can read.
// Entries of the statement catalogue; see Catalogue.h.

#include "db/Catalogue.h"

namespace triage::db {

namespace {

const Statement kStatements[] = {
    {"DatabaseServerClock",
     {"select to_char(sysdate,'YYYYMMDD') RQ,to_char(sysdate,'HH24:MI:SS') SJ from dual"},
     {"select to_char(sysdate(),'YYYYMMDD') RQ,to_char(sysdate(),'HH24:MI:SS') SJ from dual"}},
    {"DatabaseClockAhead",
     {"select to_char(sysdate+:HOURS/24,'YYYYMMDD HH24:MI:SS') AT0000,",
      "to_char(sysdate-:DAYS,'YYYYMMDD') RQ from dual"},
     {"select to_char(sysdate()+:HOURS/24.0,'YYYYMMDD HH24:MI:SS') AT0000,",
      "to_char(sysdate()-:DAYS,'YYYYMMDD') RQ from dual"}},
    {"DatabaseOwnSession",
     {"select AUDSID,SID,serial#,PROGRAM from v$session",
      "where AUDSID=(select userenv('SESSIONID') from dual where rownum=1)"},
     {"select AUDSID,SID,\"serial#\",PROGRAM from \"v$session\"",
      "where AUDSID=(select userenv('SESSIONID') from dual limit 1)"}},
    {"DatabaseFirstRooms",
     {"select * from (select CKBH00 from BM_CKBM00 order by CKBH00)", "where rownum<={ROWS}"},
     {"select CKBH00 from BM_CKBM00 order by CKBH00 limit {ROWS}"}},
};

}  // namespace

std::span<const Statement> DatabaseStatements() {
  return kStatements;
}

}  // namespace triage::db

// Statements of the login in both dialects.
// Entries of the statement catalogue; see Catalogue.h.

#include "db/Catalogue.h"

namespace triage::db {
namespace {

// The embedded engine offers the Oracle functions the login uses (to_char, userenv, sysdate as a
// function of no argument), a one-row dual and a v$session holding the connection's own row;
// the statements differ from Oracle's only where SQLite needs them to: sysdate takes its
// parentheses, "serial#" is quoted, "limit" takes the place of rownum (the purge's bound through
// a rowid subquery, as SQLite's delete takes none of its own), and a null PROGRAM joins as the
// empty text as Oracle's || does.
const Statement kLoginStatements[] = {
    {"LoginServerClock",
     {"select to_char(sysdate,'YYYYMMDD') RQ,to_char(sysdate,'HH24:MI:SS') SJ,SID,serial# ",
      "from v$session where AUDSID=(select userenv('SESSIONID') from dual where rownum=1)"},
     {"select to_char(sysdate(),'YYYYMMDD') RQ,to_char(sysdate(),'HH24:MI:SS') SJ,SID,"
      "\"serial#\" ",
      "from v$session where AUDSID=(select userenv('SESSIONID') from dual limit 1)"}},
    // The first registration names the log table qualified by the HIS schema in the Oracle
    // dialect; the call site adds that qualifier to the table name of the first line.
    {"LoginRegisterSession",
     {"insert into XT_XTLJ00(IP0000,XTDM00,PROGRAM,SID000,serial,LJRQ00,LJSJ00,BZ0000)",
      "select :IP0000,:XTDM00,trim(PROGRAM)||'+'||:CAPTION,SID,serial#,:LJRQ00,:LJSJ00,:BZ0000",
      "from v$session where AUDSID=(select userenv('SESSIONID') from dual where rownum=1)"},
     {"insert into XT_XTLJ00(IP0000,XTDM00,PROGRAM,SID000,serial,LJRQ00,LJSJ00,BZ0000)",
      "select :IP0000,:XTDM00,ifnull(trim(PROGRAM),'')||'+'||:CAPTION,SID,\"serial#\",:LJRQ00,"
      ":LJSJ00,:BZ0000",
      "from v$session where AUDSID=(select userenv('SESSIONID') from dual limit 1)"}},
    {"LoginPasswordLookup",
     {"select SJKMM0,SJKKL0 from XT_DBMS00", "where SYZT00='1' and upper(SJKYH0)=:SJKYH0"},
     {"select SJKMM0,SJKKL0 from XT_DBMS00", "where SYZT00='1' and upper(SJKYH0)=:SJKYH0"}},
    // A store without the SJKKL0 column: the old-format password under the column name SJKKL0.
    {"LoginPasswordLookupOld",
     {"select SJKMM0 SJKKL0 from XT_DBMS00", "where SYZT00='1' and upper(SJKYH0)=:SJKYH0"},
     {"select SJKMM0 SJKKL0 from XT_DBMS00", "where SYZT00='1' and upper(SJKYH0)=:SJKYH0"}},
    {"LoginUserLookup",
     {"select YGBH00 from BM_YGBM00", "where upper(XKH000)=:XKH000 and CZBZ00='1'"},
     {"select YGBH00 from BM_YGBM00", "where upper(XKH000)=:XKH000 and CZBZ00='1'"}},
    {"LoginPurge",
     {" delete XT_XTLJ00 where LJRQ00<=to_char(sysdate-3,'YYYYMMDD') and rownum<=500 "},
     {"delete from XT_XTLJ00 where rowid in (select rowid from XT_XTLJ00",
      "where LJRQ00<=to_char(sysdate()-3,'YYYYMMDD') limit 500)"}},
    {"LoginMode",
     {"select DLFS00,MMXSF0 from XT_YYXT00 where XTDM00=:XTDM00"},
     {"select DLFS00,MMXSF0 from XT_YYXT00 where XTDM00=:XTDM00"}},
    // A store without the MMXSF0 column (and so without YHKL00): the flag reads "-1".
    {"LoginModeWithoutFlag",
     {"select DLFS00,'-1' MMXSF0 from XT_YYXT00 where XTDM00=:XTDM00"},
     {"select DLFS00,'-1' MMXSF0 from XT_YYXT00 where XTDM00=:XTDM00"}},
    {"LoginStaffUser",
     {"select YGBH00,YHKL00,DLMM00 from BM_YGBM00", "where upper(XKH000)=:XKH000 and CZBZ00='1'"},
     {"select YGBH00,YHKL00,DLMM00 from BM_YGBM00", "where upper(XKH000)=:XKH000 and CZBZ00='1'"}},
    {"LoginStaffUserWithoutDigest",
     {"select YGBH00,' ' YHKL00,DLMM00 from BM_YGBM00",
      "where upper(XKH000)=:XKH000 and CZBZ00='1'"},
     {"select YGBH00,' ' YHKL00,DLMM00 from BM_YGBM00",
      "where upper(XKH000)=:XKH000 and CZBZ00='1'"}},
    {"LoginCardUser",
     {"select a.ICKMM0 DLMM00,b.YHKL00,b.YGBH00 from IC_YHXX00 a,BM_YGBM00 b",
      "where a.YGBH00=b.YGBH00 and upper(b.XKH000)=:XKH000",
      "and a.ZT0000='1' and b.CZBZ00='1' and rownum=1"},
     {"select a.ICKMM0 DLMM00,b.YHKL00 YHKL00,b.YGBH00 YGBH00 from IC_YHXX00 a,BM_YGBM00 b",
      "where a.YGBH00=b.YGBH00 and upper(b.XKH000)=:XKH000",
      "and a.ZT0000='1' and b.CZBZ00='1' limit 1"}},
    {"LoginSetDigestFlag",
     {"update XT_YYXT00 set MMXSF0='1' where XTDM00=:XTDM00"},
     {"update XT_YYXT00 set MMXSF0='1' where XTDM00=:XTDM00"}},
    {"LoginStoreDigest",
     {"update BM_YGBM00 set YHKL00=:YHKL00", "where YGBH00=:YGBH00 and YHKL00 is null"},
     {"update BM_YGBM00 set YHKL00=:YHKL00", "where YGBH00=:YGBH00 and YHKL00 is null"}},
};

}  // namespace

std::span<const Statement> LoginStatements() {
  return kLoginStatements;
}

}  // namespace triage::db
